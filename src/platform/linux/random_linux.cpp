/*
 * Calls getrandom until the whole span is filled, since one call may return fewer bytes than
 * asked; EINTR is retried and any other error returns the system's text.
 */
#include <sys/random.h>

#include <cerrno>
#include <system_error>

#include "platform/random.hpp"

namespace ardenfell::platform {

Result<void> random_bytes(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(std::generic_category().message(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

}  // namespace ardenfell::platform
