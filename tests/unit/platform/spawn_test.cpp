// What a child process started by the program gets: the three standard streams and nothing else of the
// program, whatever descriptors a library left open without close-on-exec, and SIGPIPE back at its default.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/platform.hpp"
#include "support/scratch_files.hpp"

namespace ardenfell::platform {
namespace {

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Both ways of starting a child: detached (the installer) and waited for.
class StartedProcess : public ::testing::TestWithParam<bool> {};

TEST_P(StartedProcess, GetsOnlyTheStandardStreamsAndTheDefaultSigpipe) {
    const bool detached = GetParam();
    testing::ScratchDir dir;
    // Open without close-on-exec, as a library might leave one, and SIGPIPE ignored, as the program has it.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    const auto previous = std::signal(SIGPIPE, SIG_IGN);

    // The child lists its own descriptors (the listing's own handle on the folder is the one it opens last)
    // and its ignored signals.
    const auto out = dir.path() / "child.txt";
    const auto done = dir.path() / "done";
    const std::string script = "ls /proc/self/fd > '" + out.string() +
                               "'; grep SigIgn /proc/self/status >> '" + out.string() + "'; touch '" +
                               done.string() + "'";
    if (detached) {
        auto started = start_process("/bin/sh", {"-c", script});
        ASSERT_TRUE(started) << started.message();
        for (int i = 0; i < 500 && !std::filesystem::exists(done); ++i)
            ::usleep(10000);
    } else {
        auto ran = run_process("/bin/sh", {"-c", script}, false);
        ASSERT_TRUE(ran) << ran.message();
        EXPECT_EQ(*ran, 0);
    }
    ASSERT_TRUE(std::filesystem::exists(done));

    std::istringstream lines(read_all(out));
    std::vector<std::string> fds;
    std::string ignored;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("SigIgn:"))
            ignored = line.substr(line.find_first_not_of(" \t", 7));
        else
            fds.push_back(line);
    }
    // 0, 1, 2 and the folder `ls` itself has open (3, the lowest free number).
    EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2", "3"}));
    const unsigned long long mask = std::stoull(ignored, nullptr, 16);
    EXPECT_FALSE(mask & (1ull << (SIGPIPE - 1))) << "SIGPIPE stays ignored in the child: " << ignored;

    std::signal(SIGPIPE, previous);
    ::close(leaked);
}

INSTANTIATE_TEST_SUITE_P(Spawn, StartedProcess, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Detached" : "WaitedFor"; });

}  // namespace
}  // namespace ardenfell::platform
