/*
 * Linux versions of the socket helpers. The unacknowledged byte count comes from the TCP send
 * queue, and a socket is closed by casting its native handle to a descriptor. The port probe binds
 * to the unspecified address, listens for TCP and reads back the bound port. The probe's socket
 * lives in a ProbeSocket, so every early return closes it.
 */
#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/descriptors.hpp"
#include "platform/sockets.hpp"

namespace ardenfell::platform {
namespace {

// Used only because a TCP probe must listen; the probe closes its socket before any connection is
// accepted.
constexpr int kBacklog = 128;

// The probe's socket, closed when the probe ends.
class ProbeSocket {
  public:
    ProbeSocket(int family, int type) : fd_(open_socket(family, type, 0)) {}
    ~ProbeSocket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ProbeSocket(const ProbeSocket&) = delete;
    ProbeSocket& operator=(const ProbeSocket&) = delete;
    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

  private:
    int fd_;
};

}  // namespace

std::optional<std::uint64_t> unacknowledged_bytes(std::intptr_t socket) {
    // For TCP, the send queue counts every byte from the first unacknowledged one to the last one written.
    int queued = 0;
    // A negative count would wrap around when cast to unsigned, so it is rejected along with a
    // failed ioctl.
    if (::ioctl(static_cast<int>(socket), SIOCOUTQ, &queued) != 0 || queued < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(queued);
}

int close_socket(std::intptr_t socket) {
    return ::close(static_cast<int>(socket));
}

std::optional<std::uint16_t> probe_port(ProbeFamily family, ProbeProtocol protocol, std::uint16_t port) {
    const int af = family == ProbeFamily::V6 ? AF_INET6 : AF_INET;
    const bool listen = protocol == ProbeProtocol::Tcp;
    const ProbeSocket socket(af, listen ? SOCK_STREAM : SOCK_DGRAM);
    if (!socket.valid())
        return std::nullopt;
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (family == ProbeFamily::V6) {
        auto* addr = reinterpret_cast<sockaddr_in6*>(&storage);
        addr->sin6_family = AF_INET6;
        addr->sin6_addr = in6addr_any;
        addr->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
    } else {
        auto* addr = reinterpret_cast<sockaddr_in*>(&storage);
        addr->sin_family = AF_INET;
        addr->sin_addr.s_addr = htonl(INADDR_ANY);
        addr->sin_port = htons(port);
        length = sizeof(sockaddr_in);
    }
    // Fails when the port is already taken for this family and protocol, and the probe then gives
    // nothing.
    if (::bind(socket.fd(), reinterpret_cast<sockaddr*>(&storage), length) != 0)
        return std::nullopt;
    if (listen && ::listen(socket.fd(), kBacklog) != 0)
        return std::nullopt;
    sockaddr_storage bound{};
    socklen_t bound_length = sizeof bound;
    // Reading the address back is how port 0 learns the port the system assigned. A fixed port
    // comes back unchanged.
    if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&bound), &bound_length) != 0)
        return std::nullopt;
    // The family is taken from the returned address rather than from the request, so the right
    // struct is read.
    if (bound.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

}  // namespace ardenfell::platform
