// What a process writes to its standard output or error, captured for a test.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/scratch_files.hpp"

namespace ardenfell::testing {

// Sends a file descriptor (1 or 2) into a file until stop().
class CaptureFd {
  public:
    explicit CaptureFd(int fd) : fd_(fd) {
        std::fflush(nullptr);
        saved_ = ::dup(fd_);
        std::string pattern = (std::filesystem::temp_directory_path() / "ardenfell-capture-XXXXXX").string();
        int file = ::mkstemp(pattern.data());
        path_ = pattern;
        ::dup2(file, fd_);
        ::close(file);
    }
    ~CaptureFd() { stop(); }
    std::string stop() {
        if (saved_ >= 0) {
            std::fflush(nullptr);
            ::dup2(saved_, fd_);
            ::close(saved_);
            saved_ = -1;
            text_ = read_file(path_);
            std::filesystem::remove(path_);
        }
        return text_;
    }

  private:
    int fd_;
    int saved_ = -1;
    std::filesystem::path path_;
    std::string text_;
};

}  // namespace ardenfell::testing
