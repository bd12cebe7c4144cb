// The log file of this start: its folder and name, and the size rule applied once at start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "platform/files.hpp"

namespace ardenfell::log {

// An old file larger than this is deleted at start; one of exactly this size is kept and appended to.
inline constexpr std::uintmax_t kLargestKeptLogFile = 40000;

// "<data dir>/<identifier>/logs", or the error "app_log_dir is None" without a data folder.
Result<std::filesystem::path> log_folder(const std::optional<std::filesystem::path>& data_dir,
                                         const std::string& identifier);

// Creates the folder with its missing parents, deletes an oversized old file, and opens the file for
// appending (created when missing). The error carries the file system's text.
Result<platform::AppendFile> prepare_log_file(const std::filesystem::path& folder,
                                              const std::string& file_name);

}  // namespace ardenfell::log
