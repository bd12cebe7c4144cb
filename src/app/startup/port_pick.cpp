#include "app/startup/port_pick.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "app/startup/chacha_rng.hpp"

namespace ardenfell::app {
namespace {

constexpr std::uint32_t kRangeStart = 15000;
constexpr std::uint32_t kRangeWidth = 10000;
constexpr std::uint32_t kRejectAbove = 4294959999u;  // 0xFFFFE37F
constexpr int kRandomTries = 10;
constexpr int kSystemTries = 10;
constexpr int kBacklog = 128;

class Socket {
  public:
    Socket(int family, int type) : fd_(::socket(family, type | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

  private:
    int fd_;
};

// Binds a socket of `type` to the unspecified address of `family` with `port`; gives the port read back.
std::optional<std::uint16_t> bind_probe(ProbeFamily family, int type, std::uint16_t port, bool listen) {
    const int af = family == ProbeFamily::V6 ? AF_INET6 : AF_INET;
    Socket socket(af, type);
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
    if (::bind(socket.fd(), reinterpret_cast<sockaddr*>(&storage), length) != 0)
        return std::nullopt;
    if (listen && ::listen(socket.fd(), kBacklog) != 0)
        return std::nullopt;
    sockaddr_storage bound{};
    socklen_t bound_length = sizeof bound;
    if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&bound), &bound_length) != 0)
        return std::nullopt;
    if (bound.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

}  // namespace

std::optional<std::uint16_t> probe_tcp(ProbeFamily family, std::uint16_t port) {
    return bind_probe(family, SOCK_STREAM, port, true);
}

bool probe_udp(std::uint16_t port) {
    if (!bind_probe(ProbeFamily::V6, SOCK_DGRAM, port, false))
        return false;
    return bind_probe(ProbeFamily::V4, SOCK_DGRAM, port, false).has_value();
}

std::uint16_t draw_candidate(const std::function<std::uint32_t()>& next_u32) {
    for (;;) {
        const std::uint64_t product = static_cast<std::uint64_t>(next_u32()) * kRangeWidth;
        if (static_cast<std::uint32_t>(product) > kRejectAbove)
            continue;
        return static_cast<std::uint16_t>(kRangeStart + (product >> 32));
    }
}

std::optional<std::uint16_t> pick_free_port(const PortProbes& probes) {
    for (int attempt = 0; attempt < kRandomTries; ++attempt) {
        const std::uint16_t candidate = draw_candidate(probes.next_u32);
        if (!probes.tcp(ProbeFamily::V6, candidate))
            continue;
        if (!probes.tcp(ProbeFamily::V4, candidate))
            continue;
        if (!probes.udp(candidate))
            continue;
        return candidate;
    }
    for (int attempt = 0; attempt < kSystemTries; ++attempt) {
        auto assigned = probes.tcp(ProbeFamily::V6, 0);
        if (!assigned)
            assigned = probes.tcp(ProbeFamily::V4, 0);
        if (!assigned)
            continue;
        if (probes.udp(*assigned))
            return assigned;
    }
    return std::nullopt;
}

std::optional<std::uint16_t> pick_free_port() {
    return pick_free_port(PortProbes{
        .tcp = probe_tcp,
        .udp = probe_udp,
        .next_u32 = [] { return ChaChaRng::for_this_thread().next_u32(); },
    });
}

}  // namespace ardenfell::app
