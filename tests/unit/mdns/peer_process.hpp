// Runs the Node responder of tests/sim/mdns-peer as a child process with a pipe to its stdin and stdout.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

// Declared so that posix_spawnp can hand the test's own environment, including PATH for finding
// node, to the child.
extern char** environ;

namespace ardenfell::mdns::testing {

// Owns one child process and the parent's ends of two pipes. The destructor kills the child, reaps
// it and closes both ends.
class PeerProcess {
  public:
    PeerProcess(const std::string& script, const std::string& config_json) {
        int in[2], out[2];
        // If either pipe fails, the constructor returns with pid_ at -1, so running() is false and
        // no child exists.
        if (pipe(in) != 0 || pipe(out) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child, the read end of in becomes stdin and the write end of out becomes stdout.
        // The parent's ends are closed there, so the child sees end of file once stdin_ is closed.
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // argv points into the strings held by args, so args must outlive the posix_spawnp call.
        std::vector<std::string> args{"node", script, config_json};
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The parent drops the child's ends, so a read on stdout_ returns 0 once the child has
        // exited or never started.
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
    }
    ~PeerProcess() {
        kill_now(SIGKILL);
        if (stdin_ >= 0) {
            close(stdin_);
        }
        if (stdout_ >= 0) {
            close(stdout_);
        }
    }

    // Waits for a line equal to text on the peer's stdout.
    bool wait_for_line(const std::string& text, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            // Lines are consumed and thrown away until one matches. A partial line with no newline
            // stays in buffer_ for the next call.
            for (auto nl = buffer_.find('\n'); nl != std::string::npos; nl = buffer_.find('\n')) {
                const std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                if (line == text) {
                    return true;
                }
            }
            pollfd p{stdout_, POLLIN, 0};
            // The 50 ms poll lets the deadline be checked even while the peer is silent. A read of
            // 0 or less (end of file or error) ends the wait with false.
            if (poll(&p, 1, 50) > 0) {
                char chunk[512];
                const ssize_t n = read(stdout_, chunk, sizeof chunk);
                if (n <= 0) {
                    return false;
                }
                buffer_.append(chunk, static_cast<std::size_t>(n));
            }
        }
        return false;
    }

    void command(const std::string& line) {
        const std::string text = line + "\n";
        // A short or failed write is not retried or reported.
        [[maybe_unused]] auto written = write(stdin_, text.data(), text.size());
    }

    void kill_now(int signal) {
        if (pid_ > 0) {
            ::kill(pid_, signal);
            // Blocks until the child has exited. Setting pid_ to -1 makes the destructor's later
            // call do nothing.
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    bool running() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string buffer_;
};

}  // namespace ardenfell::mdns::testing
