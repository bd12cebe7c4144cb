// File writing with the guarantees that logs and state files need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace ardenfell::platform {

// A file opened for appending, created when missing, without any lock that would keep other programs from
// reading it. Each append hands its bytes to the system in one write, so a line is never split by another
// writer and nothing waits in a buffer.
class AppendFile {
  public:
    static Result<AppendFile> open(const std::filesystem::path& path);
    // The same on an emptied file: created, or truncated when it exists.
    static Result<AppendFile> create(const std::filesystem::path& path);

    AppendFile(AppendFile&& other) noexcept;
    AppendFile& operator=(AppendFile&& other) noexcept;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    ~AppendFile();

    // Safe to call from several threads; the error carries the system's text.
    Result<void> append(std::string_view bytes) const;

  private:
    explicit AppendFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Replaces the file at `path` with `bytes`: they go to a temporary file in the same folder, which is flushed
// to the disk and then renamed over the old file, so a crash or a full disk leaves either the old or the new
// content, never a truncated file. The folder must exist.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes);

// The whole content of the regular file at `path`, read with plain calls. Anything else (a folder, a FIFO, a
// device) fails at once without waiting for a writer; so does a file larger than `max_bytes` and a read the
// system refuses (EIO). The error carries the system's text.
Result<std::vector<std::uint8_t>> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace ardenfell::platform
