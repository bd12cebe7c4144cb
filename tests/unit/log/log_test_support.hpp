// Helpers of the log tests: a scratch data folder, and capture of standard output or error.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace ardenfell::testing {

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A fresh folder under the temporary folder, removed at the end.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ardenfell-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Sets (or, with nothing, unsets) an environment variable for the guard's lifetime.
class EnvGuard {
  public:
    EnvGuard(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~EnvGuard() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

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
