#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/platform.hpp"

#include "common/utf8.hpp"

extern char** environ;

namespace ardenfell::platform {

bool is_valid_utf8(std::string_view text) {
    return utf8::is_valid(text);
}

std::optional<std::string> env_var(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    std::string text(value);
    if (!is_valid_utf8(text))
        return std::nullopt;
    return text;
}

std::optional<std::filesystem::path> app_data_dir() {
    if (auto xdg = env_var("XDG_DATA_HOME"); xdg && !xdg->empty())
        return std::filesystem::path(*xdg);
    if (auto home = env_var("HOME"); home && !home->empty())
        return std::filesystem::path(*home) / ".local" / "share";
    return std::nullopt;
}

std::filesystem::path temp_dir() {
    if (auto tmp = env_var("TMPDIR"); tmp && !tmp->empty())
        return std::filesystem::path(*tmp);
    return "/tmp";
}

std::filesystem::path executable_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
}

std::filesystem::path resource_dir() {
    return executable_path().parent_path();
}

// The system's text and number: "No such file or directory (os error 2)".
static std::string os_error_text(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

Result<void> start_process(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A new session, so the installer outlives this process and is not tied to its terminal.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return fail(os_error_text(rc));
    return {};
}

Result<int> run_process(const std::string& program, const std::vector<std::string>& args,
                        bool capture_output) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (capture_output) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return fail(os_error_text(rc));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return fail(os_error_text(errno));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Result<std::filesystem::path> current_executable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return fail(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
    return path;
}

std::vector<std::string> program_args() {
    std::vector<std::string> args;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    bool first = true;
    while (std::getline(in, arg, '\0')) {
        if (!first)
            args.push_back(arg);
        first = false;
    }
    return args;
}

}  // namespace ardenfell::platform
