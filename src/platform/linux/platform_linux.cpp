#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/platform.hpp"

#include "platform/files.hpp"

#include "common/utf8.hpp"

extern char** environ;

namespace ardenfell::platform {

std::optional<std::string> env_var(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    std::string text(value);
    if (!utf8::is_valid(text))
        return std::nullopt;
    return text;
}

std::optional<std::filesystem::path> app_data_dir() {
    // The base directory rules count a relative value as unset: it would name a folder of whatever working
    // folder the program was started from.
    if (auto xdg = env_var("XDG_DATA_HOME"); xdg && std::filesystem::path(*xdg).is_absolute())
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
    return std::generic_category().message(code) + " (os error " + std::to_string(code) + ")";
}

namespace {

// What every child gets: nothing of this process but the three standard streams (whatever a library left
// open without close-on-exec stays here), and the default action for SIGPIPE, which this process ignores.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;

    SpawnSetup(bool new_session, bool quiet) {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
        if (quiet) {
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        }
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        short flags = POSIX_SPAWN_SETSIGDEF;
        // A new session, so the installer outlives this process and is not tied to its terminal.
        if (new_session)
            flags |= POSIX_SPAWN_SETSID;
        posix_spawnattr_setflags(&attr, flags);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

std::vector<char*> argv_of(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

Result<void> start_process(const std::string& program, const std::vector<std::string>& args) {
    auto argv = argv_of(program, args);
    SpawnSetup setup(true, false);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
    if (rc != 0)
        return fail(os_error_text(rc));
    return {};
}

Result<int> run_process(const std::string& program, const std::vector<std::string>& args,
                        bool capture_output) {
    auto argv = argv_of(program, args);
    SpawnSetup setup(false, capture_output);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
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
    // The kernel caps the argument list well below this.
    auto bytes = read_regular_file("/proc/self/cmdline", 16 * 1024 * 1024);
    if (!bytes)
        return args;
    std::string_view rest(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    bool first = true;
    while (!rest.empty()) {
        const auto end = rest.find('\0');
        const auto arg = rest.substr(0, end);
        if (!first)
            args.emplace_back(arg);
        first = false;
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return args;
}

}  // namespace ardenfell::platform
