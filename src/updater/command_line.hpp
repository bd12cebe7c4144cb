// The installer command lines, built as the Windows texts they are, and their split into arguments for a
// start on this platform.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ardenfell::updater {

struct CommandLine {
    std::string file;        // the program to start
    std::string parameters;  // the parameter text, arguments joined by single blanks
};

// NSIS: the install mode's switches, "/UPDATE", "/ARGS", the program's own arguments, the extra installer
// arguments.
CommandLine nsis_command_line(const std::filesystem::path& installer, std::string_view install_mode,
                              const std::vector<std::string>& program_args,
                              const std::vector<std::string>& installer_args);

// MSI: msiexec from `system_root` (or found on the search path), "/i" and the quoted package path, the
// install mode's switch, "/promptrestart", the extra installer arguments, "AUTOLAUNCHAPP=True" and
// "LAUNCHAPPARGS=".
CommandLine msi_command_line(const std::filesystem::path& msi, const std::optional<std::string>& system_root,
                             std::string_view install_mode, const std::vector<std::string>& program_args,
                             const std::vector<std::string>& installer_args);

// One program argument escaped for "LAUNCHAPPARGS=".
std::string escape_launch_arg(std::string_view arg);

// Splits a parameter text at blanks outside double-quoted runs; the quote characters stay in the arguments,
// so joining the arguments with single blanks gives the text back.
std::vector<std::string> split_parameters(std::string_view parameters);

}  // namespace ardenfell::updater
