/*
 * Adds the line feed to a copy of the line so both go out in one write; a partial write continues
 * from where it stopped, and any error other than EINTR ends it silently.
 */
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/report.hpp"

namespace ardenfell::platform {

void report_line(std::string_view line) {
    std::string text(line);
    text += '\n';
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace ardenfell::platform
