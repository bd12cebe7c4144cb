/*
 * Tests the log plugin end to end: set-up creates the logs folder under XDG_DATA_HOME and decides
 * whether an old file is kept, then records reach standard output, the file and every window
 * through the installed logger, and the page's log command is checked before it logs anything.
 * Each fixture points XDG_DATA_HOME at a fresh scratch folder and uninstalls the logger in
 * TearDown, so nothing carries over between tests. A few tests build a Logger by hand to check
 * sink failures and logging before set-up.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "plugins/log/log_file.hpp"
#include "plugins/log/log_plugin.hpp"
#include "plugins/log/sink.hpp"
#include "plugins/log/sinks.hpp"
#include "support/answers.hpp"
#include "support/capture_fd.hpp"
#include "support/env_guard.hpp"
#include "support/fake_app.hpp"
#include "support/scratch_files.hpp"

namespace ardenfell::log {
namespace {

namespace fs = std::filesystem;
using testing::CaptureFd;
using testing::EnvGuard;
using testing::FakeApp;
using ::testing::HasSubstr;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// Whole-text match with ECMAScript regular expressions (which know \n).
MATCHER_P(MatchesRegex, pattern, "matches " + std::string(pattern)) {
    // regex_match needs the whole text to match, so a pattern ending in \n also proves that
    // nothing follows the last line.
    return std::regex_match(std::string(arg), std::regex(std::string(pattern)));
}

// Matches the "[date][time]" prefix of each line, whose digits depend on when the test runs.
const std::string kStamp = R"(\[[0-9]{4}-[0-9]{2}-[0-9]{2}\]\[[0-9]{2}:[0-9]{2}:[0-9]{2}\])";

class LogPluginTest : public ::testing::Test {
  protected:
    // Uninstalls the process-wide logger so that records from later tests cannot reach this test's
    // file, which the scratch folder then removes.
    void TearDown() override { install(nullptr); }

    // The folder that set-up must create: the app identifier under the data home, then "logs".
    fs::path log_dir() const { return data.path() / app.config().identifier / "logs"; }
    fs::path log_path() const { return log_dir() / "Ardenfell\u2122 Control Center.log"; }

    // setup installs the logger that the free functions (info, warn, write and the rest) use; the
    // local plugin object can go out of scope right after.
    Result<void> set_up(LevelFilter level, std::vector<Target> targets = {Target::LogDir, Target::Webview}) {
        LogPlugin plugin(Options{std::move(targets), level});
        return plugin.setup(app);
    }

    // The page's log call, answered through `answer`.
    std::shared_ptr<testing::Answer> call(shell::Json args, const std::string& command = "log") {
        auto answer = std::make_shared<testing::Answer>();
        // A fresh plugin with default options takes the call, yet its records arrive through
        // whatever set_up installed, so page calls use the shared logger too.
        LogPlugin plugin(Options{});
        plugin.handle(shell::Invoke{command, window, std::move(args), testing::responder_into(answer)});
        return answer;
    }

    ScratchDir data;
    // Declared after `data` because members are built in declaration order and the guard reads
    // data.path(); it is also undone before the folder is removed.
    EnvGuard xdg{"XDG_DATA_HOME", data.path().string()};
    FakeApp app;
    std::shared_ptr<testing::FakeWindow> window = app.add_window("main");
};

TEST_F(LogPluginTest, CreatesMissingFoldersAndNamesTheFileAfterTheProductTitle) {
    ASSERT_FALSE(fs::exists(data.path() / app.config().identifier));
    ASSERT_TRUE(set_up(LevelFilter::Info).ok());
    EXPECT_TRUE(fs::is_directory(log_dir()));
    EXPECT_TRUE(fs::exists(log_path()));
    info("app", "hello");
    EXPECT_THAT(read_file(log_path()), MatchesRegex(kStamp + R"(\[INFO\]\[app\] hello\n)"));
}

// An old file survives set-up up to 40000 bytes and is removed above that; the new line goes after
// whatever remains.
TEST_F(LogPluginTest, OldFileUpTo40000BytesIsKeptAndAppendedLargerIsDeleted) {
    struct Case {
        std::size_t old_size;
        bool kept;
    };
    for (auto [old_size, kept] :
         {Case{39999, true}, Case{40000, true}, Case{40001, false}, Case{100000, false}}) {
        SCOPED_TRACE(old_size);
        fs::create_directories(log_dir());
        // write_file truncates, so each case starts from exactly old_size bytes.
        const std::string old(old_size, 'x');
        write_file(log_path(), old);
        ASSERT_TRUE(set_up(LevelFilter::Info).ok());
        warn("app", "after start");
        const std::string text = read_file(log_path());
        const std::string expected_start = kept ? old : "";
        ASSERT_GE(text.size(), expected_start.size());
        EXPECT_EQ(text.substr(0, expected_start.size()), expected_start);
        EXPECT_THAT(text.substr(expected_start.size()),
                    MatchesRegex(kStamp + R"(\[WARN\]\[app\] after start\n)"));
        // Uninstalling ends this round's logger before the next case rewrites the file and sets up
        // again.
        install(nullptr);
    }
}

TEST_F(LogPluginTest, FileIsNotCutWhileRunning) {
    ASSERT_TRUE(set_up(LevelFilter::Info).ok());
    const std::string big(1000, 'y');
    // Fifty records of over 1000 bytes each push the file past kLargestKeptLogFile, because the
    // size rule applies only at set-up.
    for (int i = 0; i < 50; ++i)
        info("app", big);
    EXPECT_GT(fs::file_size(log_path()), kLargestKeptLogFile);
}

TEST_F(LogPluginTest, NoDataFolderFailsTheSetUp) {
    // With both variables unset no data folder can be found; these guards end before the fixture's
    // own guard, which then restores XDG_DATA_HOME.
    EnvGuard no_xdg("XDG_DATA_HOME", std::nullopt);
    EnvGuard no_home("HOME", std::nullopt);
    auto result = set_up(LevelFilter::Info);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), "app_log_dir is None");
}

TEST_F(LogPluginTest, UncreatableFolderFailsTheSetUp) {
    // A plain file at the identifier's path makes creating the logs folder under it fail.
    write_file(data.path() / app.config().identifier, "a file where the folder belongs");
    auto result = set_up(LevelFilter::Info);
    ASSERT_FALSE(result.ok());
    EXPECT_THAT(result.message(), HasSubstr("logs"));
}

// Even Error records and a level-5 page call are dropped, yet the file is still created, empty,
// and no runtime task is queued.
TEST_F(LogPluginTest, FilterOffPreparesTheFileButWritesAndSendsNothing) {
    CaptureFd out(1);
    ASSERT_TRUE(set_up(LevelFilter::Off, {Target::Stdout, Target::LogDir, Target::Webview}).ok());
    for (int level = 1; level <= 5; ++level)
        write(static_cast<Level>(level), "app", "dropped");
    call({{"level", 5}, {"message", "from the page"}});
    EXPECT_EQ(out.stop(), "");
    EXPECT_TRUE(fs::exists(log_path()));
    EXPECT_EQ(fs::file_size(log_path()), 0u);
    EXPECT_EQ(app.runtime_value.pending(), 0u);
    EXPECT_FALSE(enabled(Level::Error));
}

TEST_F(LogPluginTest, InfoFilterDropsDebugAndTrace) {
    ASSERT_TRUE(set_up(LevelFilter::Info).ok());
    debug("app", "progress");
    trace("app", "detail");
    // A page call at level 2 is dropped like debug, and a page call without a location logs under
    // the target "webview".
    call({{"level", 2}, {"message", "page debug"}});
    error("app", "bad");
    call({{"level", 4}, {"message", "page warning"}});
    EXPECT_FALSE(enabled(Level::Debug));
    EXPECT_TRUE(enabled(Level::Info));
    EXPECT_THAT(read_file(log_path()), MatchesRegex(kStamp + R"(\[ERROR\]\[app\] bad\n)" + kStamp +
                                                    R"(\[WARN\]\[webview\] page warning\n)"));
}

TEST_F(LogPluginTest, MessageWithLineBreakGetsOneLineFeed) {
    ASSERT_TRUE(set_up(LevelFilter::Info).ok());
    // The inner line feed is written as it is, and one line feed is appended after the message.
    info("app", "first\nsecond");
    EXPECT_THAT(read_file(log_path()), MatchesRegex(kStamp + "\\[INFO\\]\\[app\\] first\nsecond\n"));
}

TEST_F(LogPluginTest, StandardOutputGetsTheSameLine) {
    CaptureFd out(1);
    ASSERT_TRUE(set_up(LevelFilter::Trace, {Target::Stdout, Target::LogDir}).ok());
    trace("mdns", "probe");
    const std::string printed = out.stop();
    EXPECT_THAT(printed, MatchesRegex(kStamp + R"(\[TRACE\]\[mdns\] probe\n)"));
    // Standard output and the file receive identical bytes.
    EXPECT_EQ(printed, read_file(log_path()));
}

TEST_F(LogPluginTest, WebviewGetsTheLineWithMessageThenLevel) {
    ASSERT_TRUE(set_up(LevelFilter::Info).ok());
    // Added after set-up and still reached, so windows are looked up when a record is sent.
    auto second = app.add_window("second");
    call({{"level", 3}, {"message", "App Started"}, {"location", "webview::unknown"}});
    // Handed to each window, whose emit only queues it for the page: no task of the runtime is woken.
    EXPECT_EQ(app.runtime_value.pending(), 0u);
    for (auto* target : {window.get(), second.get()}) {
        ASSERT_EQ(target->events().size(), 1u);
        EXPECT_EQ(target->events()[0].event, "log://log");
        // The payload is JSON with message before level, and the level is numeric (3 for Info).
        EXPECT_THAT(target->events()[0].payload,
                    MatchesRegex(R"(\{"message":")" + kStamp +
                                 R"(\[INFO\]\[webview::unknown\] App Started","level":3\})"));
    }
}

TEST(LogWebviewPayload, BytesThatAreNotUtf8DoNotStopTheEvent) {
    // The invalid byte 0xff becomes U+FFFD, encoded as EF BF BD, so the JSON payload can still be
    // built.
    EXPECT_EQ(webview_payload("a\xff", Level::Warn), "{\"message\":\"a\xef\xbf\xbd\",\"level\":4}");
}

TEST_F(LogPluginTest, PageCallBuildsTheRecordAndAnswersNull) {
    ASSERT_TRUE(set_up(LevelFilter::Trace).ok());
    // file, line and keyValues leave the line text unchanged, so `plain` and `full` write the same
    // line, while a null or absent location falls back to "webview"; 4294967295, the largest
    // 32-bit unsigned value, is still accepted as `line`.
    auto plain = call({{"level", 1}, {"message", "m"}, {"location", "webview::unknown"}});
    auto full = call({{"level", 1},
                      {"message", "m"},
                      {"location", "webview::unknown"},
                      {"file", "main.ts"},
                      {"line", 4294967295u},
                      {"keyValues", {{"k", "v"}}}});
    auto no_location = call({{"level", 3}, {"message", "n"}, {"location", nullptr}});
    auto absent_location = call({{"level", 5}, {"message", "o"}});
    for (const auto& answer : {plain, full, no_location, absent_location}) {
        EXPECT_TRUE(answer->answered && answer->ok);
        EXPECT_TRUE(answer->value.is_null());
    }
    const std::string line = kStamp + R"(\[TRACE\]\[webview::unknown\] m\n)";
    EXPECT_THAT(read_file(log_path()), MatchesRegex(line + line + kStamp + R"(\[INFO\]\[webview\] n\n)" +
                                                    kStamp + R"(\[ERROR\]\[webview\] o\n)"));
}

TEST_F(LogPluginTest, PageCallWithWrongArgumentsIsRejectedAndLogsNothing) {
    ASSERT_TRUE(set_up(LevelFilter::Trace).ok());
    struct Case {
        shell::Json args;
        std::string argument;
    };
    // Each case breaks one argument: level must be an integer from 1 to 5, message a string,
    // location a string or null, file a string, line an unsigned 32-bit value, and keyValues an
    // object of strings.
    const std::vector<Case> cases{
        {{{"level", 0}, {"message", "m"}}, "level"},
        {{{"level", 6}, {"message", "m"}}, "level"},
        {{{"level", -1}, {"message", "m"}}, "level"},
        {{{"level", 2.5}, {"message", "m"}}, "level"},
        {{{"level", "3"}, {"message", "m"}}, "level"},
        {{{"message", "m"}}, "level"},
        {{{"level", 3}}, "message"},
        {{{"level", 3}, {"message", 7}}, "message"},
        {{{"level", 3}, {"message", "m"}, {"location", 1}}, "location"},
        {{{"level", 3}, {"message", "m"}, {"file", true}}, "file"},
        {{{"level", 3}, {"message", "m"}, {"line", -1}}, "line"},
        {{{"level", 3}, {"message", "m"}, {"line", 4294967296u}}, "line"},
        {{{"level", 3}, {"message", "m"}, {"keyValues", {{"k", 1}}}}, "keyValues"},
        {{{"level", 3}, {"message", "m"}, {"keyValues", "k=v"}}, "keyValues"},
    };
    for (const auto& [args, argument] : cases) {
        SCOPED_TRACE(args.dump());
        auto answer = call(args);
        ASSERT_TRUE(answer->answered);
        EXPECT_FALSE(answer->ok);
        ASSERT_TRUE(answer->value.is_string());
        const std::string text = answer->value.get<std::string>();
        EXPECT_THAT(text, HasSubstr("`" + argument + "`"));
        EXPECT_THAT(text, HasSubstr("`log`"));
        // The list of allowed levels appears only when a level was given and rejected.
        if (argument == "level" && args.contains("level")) {
            EXPECT_THAT(text, HasSubstr("1, 2, 3, 4, 5"));
        }
    }
    // Rejected calls must neither write to the file nor queue a runtime task.
    EXPECT_EQ(fs::file_size(log_path()), 0u);
    EXPECT_EQ(app.runtime_value.pending(), 0u);
}

TEST_F(LogPluginTest, OtherCommandsAreNotFound) {
    auto answer = call({{"level", 3}, {"message", "m"}}, "write");
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value, "command write not found");
}

// Eight threads each write 500 lines of one letter under their own target; every line must match
// as a whole, so interleaved writes would break the pattern.
TEST_F(LogPluginTest, ConcurrentRecordsNeverInterleaveInTheFile) {
    ASSERT_TRUE(set_up(LevelFilter::Info, {Target::LogDir}).ok());
    constexpr int kThreads = 8, kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            const std::string body(200, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i)
                info("t" + std::to_string(t), body);
        });
    for (auto& thread : threads)
        thread.join();
    std::istringstream lines(read_file(log_path()));
    // The backreference \2{199} requires 199 more copies of the body's first letter, 200 identical
    // letters in all.
    const std::regex line_form(kStamp + R"(\[INFO\]\[t([0-7])\] ([a-h])\2{199})");
    std::string line;
    int count = 0;
    std::smatch match;
    while (std::getline(lines, line)) {
        ASSERT_TRUE(std::regex_match(line, match, line_form)) << line;
        // Thread t writes the letter 'a' + t, so the target digit and the body letter must agree.
        EXPECT_EQ(match[1].str()[0] - '0', match[2].str()[0] - 'a');
        ++count;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

// Every write to /dev/full fails with "No space left on device"; the failing sink reports each
// record and the error on standard error, while the second sink still gets both lines.
TEST(LogFileSink, FailedWriteIsReportedAndLoggingGoesOn) {
    ScratchDir dir;
    auto full = platform::AppendFile::open("/dev/full");
    auto good = platform::AppendFile::open(dir.path() / "good.log");
    ASSERT_TRUE(full.ok() && good.ok());
    // Built by hand to put the failing sink first, which shows that its failure does not stop
    // later sinks.
    auto logger = std::make_shared<Logger>();
    logger->filter = LevelFilter::Info;
    logger->sinks.push_back(std::make_unique<FileSink>(std::move(full.value())));
    logger->sinks.push_back(std::make_unique<FileSink>(std::move(good.value())));
    install(logger);
    CaptureFd err(2);
    info("app", "one");
    info("app", "two");
    const std::string reported = err.stop();
    install(nullptr);
    EXPECT_THAT(reported, HasSubstr("] one"));
    EXPECT_THAT(reported, HasSubstr("] two"));
    EXPECT_THAT(reported, HasSubstr("No space left on device"));
    EXPECT_THAT(read_file(dir.path() / "good.log"),
                MatchesRegex(kStamp + R"(\[INFO\]\[app\] one\n)" + kStamp + R"(\[INFO\]\[app\] two\n)"));
}

// With no logger installed, records go nowhere and enabled() is false even for Error.
TEST(LogBeforeSetUp, RecordsAreDropped) {
    install(nullptr);
    CaptureFd out(1);
    error("app", "too early");
    EXPECT_EQ(out.stop(), "");
    EXPECT_FALSE(enabled(Level::Error));
}

}  // namespace
}  // namespace ardenfell::log
