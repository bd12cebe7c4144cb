#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/sockets.hpp"

namespace ardenfell::platform {

std::optional<std::uint64_t> unacknowledged_bytes(std::intptr_t socket) {
    // For TCP, the send queue counts every byte from the first unacknowledged one to the last one written.
    int queued = 0;
    if (::ioctl(static_cast<int>(socket), SIOCOUTQ, &queued) != 0 || queued < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(queued);
}

int close_socket(std::intptr_t socket) {
    return ::close(static_cast<int>(socket));
}

}  // namespace ardenfell::platform
