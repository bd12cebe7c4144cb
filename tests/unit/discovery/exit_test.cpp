// The end of the process while a browse runs: the shared daemon outlives every thread that can touch it, so
// nothing is shut down, the browse never ends and its call is never answered (exit_probe.cpp does the run).
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(DiscoveryAtExit, NothingIsShutDownWhileABrowseRuns) {
    const auto dir = std::filesystem::temp_directory_path() / ("ardenfell-exit-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string command =
        std::string(ARDENFELL_EXIT_PROBE) + " >" + (dir / "out").string() + " 2>" + (dir / "err").string();
    const int status = std::system(command.c_str());
    const std::string out = read_file(dir / "out");
    const std::string err = read_file(dir / "err");
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(WIFEXITED(status)) << out << err;
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "no network namespace could be made here (needs root)";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << out << err;
    EXPECT_NE(out.find("browsing\n"), std::string::npos) << out;
    EXPECT_NE(out.find("exit: not answered\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("exit: 0 sockets\n"), std::string::npos) << "the daemon was stopped: " << out;
    for (const char* report : {"ThreadSanitizer", "AddressSanitizer", "LeakSanitizer", "runtime error"}) {
        EXPECT_EQ(err.find(report), std::string::npos) << err;
    }
}
