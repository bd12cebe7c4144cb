// Part of the configuration unit, so compiled once for the released program and once, with
// ARDENFELL_TEST_CONFIG, for the test executable.
#include "app/config/upload_limits.hpp"

#include <charconv>
#include <string>

#include "platform/platform.hpp"

namespace ardenfell::app {

upload::TransferLimits upload_limits() {
    upload::TransferLimits limits;
#ifdef ARDENFELL_TEST_CONFIG
    // The end-to-end tests meet every time limit within seconds instead of minutes; the released program
    // never reads this.
    if (const auto text = platform::env_var("ARDENFELL_TEST_UPLOAD_LIMIT_MS")) {
        long milliseconds = 0;
        const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), milliseconds);
        if (error == std::errc() && end == text->data() + text->size() && milliseconds > 0)
            limits.connect = limits.send_stall = limits.answer = std::chrono::milliseconds(milliseconds);
    }
#endif
    return limits;
}

}  // namespace ardenfell::app
