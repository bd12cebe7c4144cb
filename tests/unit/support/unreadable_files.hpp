// State files that cannot be read: made at a path, one kind after the other. A reader must give up on each
// at once, without waiting and without an exception.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ardenfell::testing {

struct UnreadableFile {
    std::string name;
    std::function<void(const std::filesystem::path&)> make;
};

inline std::vector<UnreadableFile> unreadable_files() {
    return {
        {"a folder", [](const std::filesystem::path& f) { std::filesystem::create_directories(f); }},
        {"a FIFO without a writer",
         [](const std::filesystem::path& f) {
             if (::mkfifo(f.c_str(), 0600) != 0)
                 throw std::runtime_error("mkfifo failed");
         }},
        // Reading this process's memory at offset 0 fails with EIO.
        {"a file whose read fails",
         [](const std::filesystem::path& f) { std::filesystem::create_symlink("/proc/self/mem", f); }},
    };
}

}  // namespace ardenfell::testing
