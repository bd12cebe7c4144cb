// The installer command lines, built as the Windows texts they are, and the arguments that the installer
// reads out of them, which are what a start on this platform hands over.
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
    // The same arguments as the installer reads them: without the quotes that only delimit a path or a
    // property value in the text.
    std::vector<std::string> arguments;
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

}  // namespace ardenfell::updater
