// Operating-system services, one small function each. linux/ implements them for this platform; a Windows
// back end would add its own folder and be chosen in CMake.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace ardenfell::platform {

// The per-user application-data folder: $XDG_DATA_HOME, or $HOME/.local/share when that is unset, empty or
// a relative path; nothing when neither can be resolved.
std::optional<std::filesystem::path> app_data_dir();

// The user's temporary folder: $TMPDIR, else /tmp.
std::filesystem::path temp_dir();

// The running executable, and the folder that holds it (the application's resource directory).
std::filesystem::path executable_path();
std::filesystem::path resource_dir();

// An environment variable's value; nothing when it is absent or not valid UTF-8.
std::optional<std::string> env_var(const char* name);

// Starts `program` (a path, or a name looked up on PATH) with `args` as a detached child process.
// Succeeds once the process has been spawned; the error carries the system's text and number:
// "No such file or directory (os error 2)".
Result<void> start_process(const std::string& program, const std::vector<std::string>& args);

// Runs `program` like start_process but waits for it and gives its exit code (-1 when a signal ended it).
// With `capture_output` its standard output and error are swallowed.
Result<int> run_process(const std::string& program, const std::vector<std::string>& args,
                        bool capture_output);

// The running executable; the error carries the system's text and number.
Result<std::filesystem::path> current_executable();

// The program's own command-line arguments (those after the program path), as received.
std::vector<std::string> program_args();

}  // namespace ardenfell::platform
