// Directory listing and file reading: answered from a worker thread, under the file-access scope.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "recording_web_window.hpp"
#include "shell/app_impl.hpp"
#include "shell/bridge/ipc.hpp"
#include "shell/invoke_key.hpp"

namespace ardenfell::shell {
namespace {

namespace fs = std::filesystem;
using testing::RecordingWebWindow;

class FsCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("shell-fs-" + std::to_string(::getpid()));
        fs::create_directories(root_ / "firmware" / "sub");
        std::ofstream(root_ / "firmware" / "a.bin", std::ios::binary) << std::string("\x00\x01\xFFhi", 5);
        std::ofstream(root_ / "firmware" / "sub" / "b.bin") << "b";
        std::ofstream(root_ / "digits.bin") << "0123456789";
        std::ofstream(root_ / "secret") << "s";
        Config config;
        config.dist_url = "http://localhost:15873/";
        config.security.fs_scope_allow = {"**"};
        config.security.fs_scope_deny = {(fs::canonical(root_) / "secret").string()};
        app_ = std::make_unique<AppImpl>(std::move(config), std::map<std::string, std::unique_ptr<Plugin>>{},
                                         InvokeHandler{});
        window_ = std::make_shared<RecordingWebWindow>("http://localhost:15873/index.html");
    }
    void TearDown() override { fs::remove_all(root_); }

    // Invokes and waits for the answer, which comes from a worker thread.
    testing::Answer invoke(const std::string& cmd, const Json& args) {
        const auto before = window_->scripts().size();
        bridge::handle_message(
            *app_, window_,
            OrderedJson{{"key", invoke_key()}, {"id", 3}, {"cmd", cmd}, {"args", args}}.dump(),
            [](std::optional<std::string>) {});
        // Up to 30 s: a sanitizer build takes seconds over the largest reads.
        for (int i = 0; i < 3000 && window_->scripts().size() == before; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        auto scripts = window_->scripts();
        if (scripts.size() == before)
            return {};
        return testing::parse_answer(scripts.back()).value_or(testing::Answer{});
    }

    fs::path root_;
    std::unique_ptr<AppImpl> app_;
    std::shared_ptr<RecordingWebWindow> window_;
};

TEST_F(FsCommandsTest, ListsAFolderRecursively) {
    auto answer = invoke("shell:fs|read_dir", {{"path", (root_ / "firmware").string()}, {"recursive", true}});
    ASSERT_TRUE(answer.ok) << answer.value;
    const Json expected = Json::array({
        {{"name", "a.bin"}, {"path", (root_ / "firmware" / "a.bin").string()}},
        {{"name", "sub"},
         {"path", (root_ / "firmware" / "sub").string()},
         {"children",
          Json::array({{{"name", "b.bin"}, {"path", (root_ / "firmware" / "sub" / "b.bin").string()}}})}},
    });
    EXPECT_EQ(answer.value, expected);

    auto flat = invoke("shell:fs|read_dir", {{"path", (root_ / "firmware").string()}, {"recursive", false}});
    ASSERT_TRUE(flat.ok);
    EXPECT_FALSE(flat.value[1].contains("children"));
}

TEST_F(FsCommandsTest, ListsRelativeToTheResourceDirectory) {
    // The test executable's folder is the resource directory.
    auto answer = invoke("shell:fs|read_dir", {{"path", "."}, {"recursive", false}, {"base", "resource"}});
    ASSERT_TRUE(answer.ok) << answer.value;
    bool found_self = false;
    for (const auto& entry : answer.value)
        found_self |= entry["name"] == "shell_unit_test";
    EXPECT_TRUE(found_self);
}

TEST_F(FsCommandsTest, ReadsAWholeFileAsBase64) {
    auto answer = invoke("shell:fs|read_file", {{"path", (root_ / "firmware" / "a.bin").string()}});
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value, Json("AAH/aGk="));
}

TEST_F(FsCommandsTest, ReadsAByteRangeAsBase64) {
    const Json absent;
    const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        Json offset, length;
        const char* base64;
    };
    const Case cases[] = {
        {0, 4, "MDEyMw=="},   // "0123"
        {3, 4, "MzQ1Ng=="},   // "3456"
        {6, 4, "Njc4OQ=="},   // "6789", up to the end
        {8, 4, "ODk="},       // "89": the file ends sooner
        {10, 4, ""},          // at the end
        {20, 4, ""},          // past the end
        {huge, 4, ""},        // far past anything a file can hold
        {2, 0, ""},           // nothing asked for
        {7, absent, "Nzg5"},  // "789": to the end
        {absent, 3, "MDEy"},  // "012": from the start
        {absent, huge, "MDEyMzQ1Njc4OQ=="},
    };
    for (const auto& c : cases) {
        Json args = {{"path", (root_ / "digits.bin").string()}};
        if (!c.offset.is_null())
            args["offset"] = c.offset;
        if (!c.length.is_null())
            args["length"] = c.length;
        auto answer = invoke("shell:fs|read_file", args);
        ASSERT_TRUE(answer.ok) << args.dump() << ": " << answer.value;
        EXPECT_EQ(answer.value, Json(c.base64)) << args.dump();
    }
}

TEST_F(FsCommandsTest, ReadsFilesThatHoldMoreThanTheirSize) {
    // Files under /proc state a size of 0.
    auto whole = invoke("shell:fs|read_file", {{"path", "/proc/self/status"}});
    ASSERT_TRUE(whole.ok) << whole.value;
    EXPECT_GT(whole.value.get<std::string>().size(), 100u);
    auto head = invoke("shell:fs|read_file", {{"path", "/proc/self/status"}, {"offset", 0}, {"length", 3}});
    ASSERT_TRUE(head.ok) << head.value;
    EXPECT_EQ(head.value, Json("TmFt"));  // "Nam"
}

TEST_F(FsCommandsTest, AReadEndsAtItsMaximumWithTheModulesError) {
    // A pipe that a writer feeds until its reader goes away, and a device that never ends.
    const fs::path pipe = root_ / "endless";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::signal(SIGPIPE, SIG_IGN);
    std::atomic<bool> stop = false;
    std::thread feeder([&] {
        const std::string chunk(64 * 1024, 'x');
        while (!stop) {
            // Opening without waiting fails while nobody reads; once a reader is there, write until it
            // leaves.
            const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            ::fcntl(fd, F_SETFL, 0);
            while (::write(fd, chunk.data(), chunk.size()) > 0) {
            }
            ::close(fd);
        }
    });
    // A file of one byte more than an answer may hold, nearly all of it a hole on disk.
    const fs::path big = root_ / "big.bin";
    std::ofstream(big, std::ios::binary).put('\0');
    fs::resize_file(big, 32 * 1024 * 1024 + 1);
    const std::string too_large = std::strerror(EFBIG);

    struct Case {
        fs::path path;
        Json offset, length;
        std::optional<std::string> base64;  // nothing: the error
    };
    const Json absent;
    const Case cases[] = {
        {"/dev/zero", absent, absent, std::nullopt},
        {pipe, absent, absent, std::nullopt},
        {"/dev/zero", 5, 3, "AAAA"},
        {big, absent, absent, std::nullopt},
        {big, 32 * 1024 * 1024, absent, "AA=="},  // a range of it is an answer of its own
    };
    for (const auto& c : cases) {
        Json args = {{"path", c.path.string()}};
        if (!c.offset.is_null())
            args["offset"] = c.offset;
        if (!c.length.is_null())
            args["length"] = c.length;
        auto answer = invoke("shell:fs|read_file", args);
        if (c.base64) {
            EXPECT_TRUE(answer.ok) << args.dump() << ": " << answer.value.dump().substr(0, 200);
            EXPECT_EQ(answer.value, Json(*c.base64)) << args.dump();
        } else {
            EXPECT_FALSE(answer.ok) << args.dump();
            EXPECT_EQ(answer.value, Json("failed to read file " + c.path.string() + ": " + too_large))
                << args.dump();
        }
    }
    // The pipe with a length is read like any other file.
    auto head = invoke("shell:fs|read_file", {{"path", pipe.string()}, {"length", 3}});
    EXPECT_EQ(head.value, Json("eHh4"));  // "xxx"

    stop = true;
    feeder.join();
}

TEST_F(FsCommandsTest, RefusesRangesThatAreNotWholeNumbersOfZeroOrMore) {
    const std::string file = (root_ / "digits.bin").string();
    for (const char* name : {"offset", "length"}) {
        for (const Json& bad : {Json(-1), Json(1.5), Json("3"), Json(true), Json::array({1})}) {
            auto answer = invoke("shell:fs|read_file", {{"path", file}, {name, bad}});
            ASSERT_FALSE(answer.ok) << name << "=" << bad.dump();
            EXPECT_EQ(answer.value, Json("invalid args for command shell:fs|read_file: " + std::string(name) +
                                         " must be a whole number of 0 or more"));
        }
    }
    // The scope is checked for a range as for the whole file.
    auto forbidden = invoke("shell:fs|read_file", {{"path", (root_ / "secret").string()}, {"offset", 0}});
    ASSERT_FALSE(forbidden.ok);
    EXPECT_TRUE(forbidden.value.get<std::string>().starts_with("path not allowed on the configured scope"));
}

TEST_F(FsCommandsTest, RefusesWhatCannotBeRead) {
    auto missing = invoke("shell:fs|read_dir", {{"path", (root_ / "nothing").string()}, {"recursive", true}});
    EXPECT_FALSE(missing.ok);
    auto folder = invoke("shell:fs|read_file", {{"path", (root_ / "firmware").string()}});
    EXPECT_FALSE(folder.ok);
    auto forbidden = invoke("shell:fs|read_file", {{"path", (root_ / "secret").string()}});
    EXPECT_FALSE(forbidden.ok);
    EXPECT_TRUE(forbidden.value.get<std::string>().starts_with("path not allowed on the configured scope"));
    // A forbidden entry is left out of a listing.
    auto listing = invoke("shell:fs|read_dir", {{"path", root_.string()}, {"recursive", false}});
    ASSERT_TRUE(listing.ok);
    for (const auto& entry : listing.value)
        EXPECT_NE(entry["name"], "secret");
}

}  // namespace
}  // namespace ardenfell::shell
