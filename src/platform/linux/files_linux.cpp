/*
 * Three file helpers share one write loop and turn errno values into the system's message text.
 * AppendFile owns one descriptor opened with O_APPEND, so each append lands at the current end of
 * the file even when other writers use it; moving the object hands the descriptor over.
 * replace_file writes to a hidden temporary file beside the target, flushes it, renames it over
 * the target and then flushes the folder. read_regular_file reads in fixed chunks and counts every
 * byte read against the caller's limit.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "platform/files.hpp"

namespace ardenfell::platform {

namespace {

std::string system_text(int error) {
    return std::system_category().message(error);
}

// Writes all of `bytes`, going on after a partial write or an interruption.
Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write may take fewer bytes than offered; the loop resends the rest from where it
        // stopped.
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            // Any other error ends the loop, and the bytes already written stay in the file.
            return fail(system_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace

Result<AppendFile> AppendFile::open(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(system_text(errno));
    return AppendFile(fd);
}

Result<AppendFile> AppendFile::create(const std::filesystem::path& path) {
    // O_TRUNC empties an existing file; O_APPEND still keeps later appends at the end.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(system_text(errno));
    return AppendFile(fd);
}

// The source is left at -1, so its destructor closes nothing and its append fails with EBADF.
AppendFile::AppendFile(AppendFile&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed before the other one is taken; a move onto itself
        // changes nothing.
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

AppendFile::~AppendFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

Result<void> AppendFile::append(std::string_view bytes) const {
    if (fd_ < 0)
        return fail(system_text(EBADF));
    return write_all(fd_, bytes);
}

Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes) {
    // The temporary name is ".name.XXXXXX" in the target's folder, so the rename stays within one
    // file system; mkostemp replaces the X's.
    std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(system_text(errno));
    auto give_up = [&](int error) -> Result<void> {
        ::close(fd);
        ::unlink(temp.c_str());
        return fail(system_text(error));
    };
    // mkostemp creates the file as 0600, and without this the replaced file would keep those
    // permissions.
    if (::fchmod(fd, 0644) != 0)
        return give_up(errno);
    if (auto written = write_all(fd, bytes); !written) {
        ::close(fd);
        ::unlink(temp.c_str());
        return written;
    }
    // The data reaches the disk before the rename, so the new name never points at unflushed
    // content.
    if (::fsync(fd) != 0)
        return give_up(errno);
    // close can report a delayed write error, and errno is saved before unlink can change it.
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        return fail(system_text(error));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        return fail(system_text(error));
    }
    // Make the rename itself durable.
    int dir = ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure to flush the folder is not reported, because the new content is already in place.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

Result<std::vector<std::uint8_t>> read_regular_file(const std::filesystem::path& path,
                                                    std::size_t max_bytes) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; a regular file reads the same either way.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return fail(system_text(errno));
    auto give_up = [&](int error) -> Result<std::vector<std::uint8_t>> {
        ::close(fd);
        return fail(system_text(error));
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return give_up(errno);
    // A folder reports EISDIR; every other kind of file reports EINVAL.
    if (!S_ISREG(info.st_mode))
        return give_up(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    std::vector<std::uint8_t> bytes;
    // The size is only a hint (the file may change meanwhile); the limit holds for what is actually read.
    bytes.reserve(
        std::min<std::size_t>(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)), max_bytes));
    std::uint8_t chunk[16384];
    for (;;) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return give_up(errno);
        }
        if (got == 0)
            break;
        // The check runs before the bytes are kept. With a limit of 10, reading 8 and then 4 more
        // fails with EFBIG.
        if (bytes.size() + static_cast<std::size_t>(got) > max_bytes)
            return give_up(EFBIG);
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    ::close(fd);
    return bytes;
}

}  // namespace ardenfell::platform
