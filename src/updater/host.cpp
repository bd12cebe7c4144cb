/*
 * Host's process and environment methods forward directly to the platform layer, and io_error_text
 * formats I/O failures for the updater's messages.
 */
#include "platform/platform.hpp"
#include "updater/updater.hpp"

namespace ardenfell::updater {

Result<std::filesystem::path> Host::executable_path() {
    return platform::current_executable();
}
std::vector<std::string> Host::program_args() {
    return platform::program_args();
}
std::filesystem::path Host::temp_dir() {
    return platform::temp_dir();
}
std::optional<std::string> Host::env_var(const char* name) {
    return platform::env_var(name);
}

Result<void> Host::start_process(const std::string& program, const std::vector<std::string>& args) {
    return platform::start_process(program, args);
}

Result<int> Host::run_process(const std::string& program, const std::vector<std::string>& args,
                              bool capture_output) {
    return platform::run_process(program, args, capture_output);
}

// Example: "Permission denied" becomes "`Permission denied`".
std::string io_error_text(const std::string& description) {
    return "`" + description + "`";
}

}  // namespace ardenfell::updater
