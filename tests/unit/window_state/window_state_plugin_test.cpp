/*
 * Drives WindowStatePlugin end to end against FakeApp with a scratch data folder. setup reads the
 * state file, on_window_ready restores the window and registers one window-event handler, and the
 * Exit run event writes the file back. XDG_DATA_HOME points at a scratch directory, so the file is
 * ".window-state" in a folder named after the app's identifier. Tests model program starts with
 * start(), user actions by changing FakeWindow fields and firing events, and commands through
 * handle with a responder that records the answer. Together they cover round trips, maximized
 * windows, damaged or unreadable files, failed saves, a missing data folder and argument errors.
 */
#include <sys/resource.h>

#include <csignal>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plugins/window_state/codec.hpp"
#include "plugins/window_state/window_state_plugin.hpp"
#include "support/answers.hpp"
#include "support/env_guard.hpp"
#include "support/fake_app.hpp"
#include "support/scratch_files.hpp"
#include "support/unreadable_files.hpp"
#include "support/watchdog.hpp"

namespace ardenfell::window_state {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::EnvGuard;
using testing::FakeApp;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

class WindowStatePluginTest : public ::testing::Test {
  protected:
    // Matches where the plugin is expected to write, given XDG_DATA_HOME set to the scratch
    // directory.
    fs::path folder() const { return data.path() / app.config().identifier; }
    fs::path state_file() const { return folder() / ".window-state"; }

    // A file that does not decode becomes one "<unreadable>" entry. No expected map contains that,
    // so the comparison fails and prints something readable.
    StateMap file_states() const {
        const std::string bytes = read_file(state_file());
        std::vector<std::uint8_t> raw(bytes.begin(), bytes.end());
        return decode_states(raw).value_or(StateMap{{"<unreadable>", {}}});
    }

    // One start of the program: set-up, then the window "main" is created and ready.
    std::shared_ptr<testing::FakeWindow> start() {
        // A fresh plugin for every start, so a second start knows only what the file holds.
        plugin = std::make_unique<WindowStatePlugin>();
        EXPECT_TRUE(plugin->setup(app).ok());
        auto window = app.add_window("main");
        plugin->on_window_ready(app, window);
        return window;
    }

    // The window is closed and destroyed, then the event loop ends.
    void close_and_exit(testing::FakeWindow& window) {
        // Close request first, then the window leaves the app's list, then the event loop ends.
        // That is the order of a real close.
        window.fire({shell::WindowEventKind::CloseRequested, {}, {}});
        app.windows_by_label.erase(window.label());
        plugin->on_run_event(app, shell::Exit{});
    }

    // Sends a command as an Invoke whose responder fills a shared Answer, which the test inspects
    // once handle returns.
    std::shared_ptr<testing::Answer> call(const std::string& command, shell::Json args) {
        auto answer = std::make_shared<testing::Answer>();
        plugin->handle(shell::Invoke{command, nullptr, std::move(args), testing::responder_into(answer)});
        return answer;
    }

    ScratchDir data;
    // Declared after data because it reads data.path(), and members are initialised in declaration
    // order. The old value comes back when the fixture is destroyed.
    EnvGuard xdg{"XDG_DATA_HOME", data.path().string()};
    FakeApp app;
    std::unique_ptr<WindowStatePlugin> plugin;
};

TEST_F(WindowStatePluginTest, FirstStartShowsTheWindowAndANormalCloseWrites56Bytes) {
    auto window = start();
    // No file yet, so nothing is restored and the window is only shown. The file appears only once
    // the program exits.
    EXPECT_THAT(window->calls, ElementsAre("show"));
    EXPECT_EQ(window->handler_count(), 1u);
    ASSERT_FALSE(fs::exists(state_file()));
    close_and_exit(*window);
    EXPECT_EQ(fs::file_size(state_file()), 56u);
    // The default 800x600 window at (0, 0), visible and decorated, is what gets saved.
    EXPECT_EQ(file_states(), (StateMap{{"main", {800, 600, 0, 0, 0, 0, false, true, true, false}}}));
}

TEST_F(WindowStatePluginTest, ResizedAndMovedWindowComesBackTheSame) {
    auto window = start();
    window->inner = {1000, 700};
    window->outer = {200, 150};
    // The move is reported through the event, and the new size is simply read from the window at
    // save time.
    window->fire({shell::WindowEventKind::Moved, {200, 150}, {}});
    close_and_exit(*window);

    auto again = start();
    EXPECT_THAT(again->calls,
                ElementsAre("decorations 1", "size 1000x700", "position 200,150", "fullscreen 0", "show"));
}

TEST_F(WindowStatePluginTest, WindowClosedMaximizedComesBackMaximizedAtItsPreviousSize) {
    auto window = start();
    window->outer = {300, 200};
    window->fire({shell::WindowEventKind::Moved, {300, 200}, {}});
    // Maximizing moves the window to the work area's corner and makes it as large as the monitor.
    window->maximized = true;
    window->outer = {0, 0};
    window->inner = {1920, 1050};
    window->fire({shell::WindowEventKind::Moved, {0, 0}, {}});
    close_and_exit(*window);
    // Maximizing moved the window to (0, 0), so record_move left (300, 200) in previous. Since the
    // window was maximized, its 1920x1050 size was not taken and 800x600 stays.
    EXPECT_EQ(file_states(), (StateMap{{"main", {800, 600, 0, 0, 300, 200, true, true, true, false}}}));

    auto again = start();
    EXPECT_THAT(again->calls, ElementsAre("decorations 1", "size 800x600", "position 300,200", "maximize",
                                          "fullscreen 0", "show"));
}

TEST_F(WindowStatePluginTest, SavedPositionOnNoMonitorIsLeftToTheSystem) {
    fs::create_directories(folder());
    write_file(state_file(),
               encode_states({{"main", {800, 600, 4000, 100, 4000, 100, false, true, true, false}}}));
    auto window = start();
    EXPECT_THAT(window->calls, ElementsAre("decorations 1", "size 800x600", "fullscreen 0", "show"));
}

TEST_F(WindowStatePluginTest, MalformedFileGivesAnEmptyCacheSilently) {
    fs::create_directories(folder());
    std::string bad = encode_states({{"main", {800, 600, 10, 10, 0, 0, false, true, true, false}}});
    // The last byte is the fullscreen boolean. 0x02 refuses the file, and the plugin behaves as if
    // it were empty, with no error.
    bad.back() = '\x02';
    write_file(state_file(), bad);
    auto window = start();
    EXPECT_THAT(window->calls, ElementsAre("show"));
}

TEST_F(WindowStatePluginTest, AFileThatCannotBeReadGivesAnEmptyCacheWithoutWaiting) {
    auto cases = testing::unreadable_files();
    cases.push_back(
        {"a file far too large", [](const fs::path& f) {
             std::string huge = encode_states({{"main", {900, 700, 10, 10, 0, 0, false, true, true, false}}});
             // Its leading entry would decode, since trailing bytes are ignored, so only the 2 MiB
             // size keeps 900x700 from being restored.
             huge.resize(2 * 1024 * 1024, '\0');
             write_file(f, huge);
         }});
    for (const auto& c : cases) {
        fs::remove_all(folder());
        fs::create_directories(folder());
        c.make(state_file());
        std::shared_ptr<testing::FakeWindow> window;
        // A set-up that blocks on the file fails the test after five seconds instead of hanging
        // it.
        ASSERT_TRUE(testing::finishes_within(std::chrono::seconds(5), [&] { window = start(); }))
            << c.name << ": the set-up hangs";
        // Nothing restored: the window keeps the configured geometry and is shown.
        EXPECT_THAT(window->calls, ElementsAre("show")) << c.name;
        // Drops the old window so the next round starts with an empty window list.
        app.windows_by_label.clear();
    }
}

TEST_F(WindowStatePluginTest, AnAbsurdSavedSizeIsCutToTheMonitorAndSavedSo) {
    fs::create_directories(folder());
    write_file(state_file(), encode_states({{"main", {1e9, 1e9, 10, 20, 0, 0, false, true, true, false}}}));
    auto window = start();
    // 1e9 is cut to the single 1920x1080 monitor.
    EXPECT_THAT(window->calls,
                ElementsAre("decorations 1", "size 1920x1080", "position 10,20", "fullscreen 0", "show"));
    // The window now reports the cut size, so the saved width at exit is 1920.
    window->inner = {1920, 1080};
    close_and_exit(*window);
    EXPECT_EQ(file_states().at("main").width, 1920);
}

TEST_F(WindowStatePluginTest, DefaultEntryLeavesTheWindowUntouched) {
    fs::create_directories(folder());
    write_file(state_file(), encode_states({{"main", WindowState{}}}));
    auto window = start();
    // A default entry means no call at all, not even show.
    EXPECT_TRUE(window->calls.empty());
}

TEST_F(WindowStatePluginTest, EntriesOfWindowsNeverOpenedAreWrittenBackUnchanged) {
    const WindowState other{640, 480, 5, 6, 7, 8, true, false, false, true};
    fs::create_directories(folder());
    write_file(state_file(), encode_states({{"other", other}}));
    auto window = start();
    close_and_exit(*window);
    auto states = file_states();
    EXPECT_EQ(states.size(), 2u);
    // An entry for a window that never opened is carried through the cache and written back as
    // read.
    EXPECT_EQ(states["other"], other);
}

TEST_F(WindowStatePluginTest, SaveReplacesTheFileWithoutLeavingTemporaryFiles) {
    auto window = start();
    // The file is overwritten after start has read it, so the save at exit must replace it whole.
    write_file(state_file(), "old content");
    close_and_exit(*window);
    EXPECT_EQ(fs::file_size(state_file()), 56u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder()))
        names.push_back(entry.path().filename().string());
    // Only the state file is left, so no temporary file survives the replacement.
    EXPECT_THAT(names, ElementsAre(".window-state"));
}

TEST_F(WindowStatePluginTest, SaveThatRunsOutOfSpaceKeepsTheOldFile) {
    auto window = start();
    fs::create_directories(folder());
    write_file(state_file(), "old content");
    // A file size limit below the new file's 56 bytes stands in for a full disk.
    struct rlimit old_limit;
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the test
    // process.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    small.rlim_cur = 20;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // 63 sets the six low flag bits; 64 is refused in the bad-flags test.
    auto answer = call("save_window_state", {{"flags", 63}});
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(read_file(state_file()), "old content");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder()))
        names.push_back(entry.path().filename().string());
    EXPECT_THAT(names, ElementsAre(".window-state"));
    (void)window;
}

TEST_F(WindowStatePluginTest, NoDataFolderMeansNothingIsReadOrWritten) {
    // With neither XDG_DATA_HOME nor HOME there is no data folder. The window is still shown, and
    // saving reports success with null.
    EnvGuard no_xdg("XDG_DATA_HOME", std::nullopt);
    EnvGuard no_home("HOME", std::nullopt);
    auto window = start();
    EXPECT_THAT(window->calls, ElementsAre("show"));
    auto answer = call("save_window_state", {{"flags", 63}});
    EXPECT_TRUE(answer->ok);
    EXPECT_TRUE(answer->value.is_null());
    close_and_exit(*window);
    EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(WindowStatePluginTest, SaveCommandUpdatesLiveWindowsAndWritesTheFile) {
    auto window = start();
    window->inner = {1200, 900};
    window->outer = {40, 30};
    auto answer = call("save_window_state", {{"flags", kSize}});
    EXPECT_TRUE(answer->ok);
    EXPECT_TRUE(answer->value.is_null());
    // Only kSize was asked for, so the saved position stays (0, 0) although the window is at (40,
    // 30).
    EXPECT_EQ(file_states(), (StateMap{{"main", {1200, 900, 0, 0, 0, 0, false, true, true, false}}}));
}

TEST_F(WindowStatePluginTest, RestoreCommandAppliesTheCacheWithItsFlags) {
    auto window = start();
    {
        // The cache is shared with the plugin's own handlers, so it is changed under its mutex.
        std::lock_guard lock(plugin->cache().mutex);
        plugin->cache().states["main"] = {1024, 768, 9, 9, 0, 0, false, true, false, false};
    }
    window->calls.clear();
    // Only the decorations and size are applied; position, fullscreen and show are left out.
    auto answer = call("restore_state", {{"label", "main"}, {"flags", kSize | kDecorations}});
    EXPECT_TRUE(answer->ok);
    EXPECT_TRUE(answer->value.is_null());
    EXPECT_THAT(window->calls, ElementsAre("decorations 0", "size 1024x768"));
}

TEST_F(WindowStatePluginTest, CommandsRefuseBadFlagsUnknownLabelsAndWrongArguments) {
    start();
    struct Case {
        std::string command;
        shell::Json args;
        std::string error;
    };
    // Flags are checked before the label, so "nosuch" with 64 reports the flags. 4294967295 is a
    // valid unsigned 32-bit value but has unknown bits, while -1 fails the type check itself.
    const std::vector<Case> cases{
        {"save_window_state", {{"flags", 64}}, "Invalid state flags bits: 64"},
        {"save_window_state", {{"flags", 4294967295u}}, "Invalid state flags bits: 4294967295"},
        {"restore_state", {{"label", "nosuch"}, {"flags", 64}}, "Invalid state flags bits: 64"},
        {"restore_state", {{"label", "nosuch"}, {"flags", 63}}, "Couldn't find window with label: nosuch"},
        {"restore_state", {{"label", "main"}, {"flags", 100}}, "Invalid state flags bits: 100"},
        {"save_window_state",
         {{"flags", -1}},
         "invalid args `flags` for command `save_window_state`: expected an unsigned 32-bit integer, got -1"},
        {"save_window_state",
         {},
         "invalid args `flags` for command `save_window_state`: missing required key flags"},
        {"restore_state",
         {{"label", 5}, {"flags", 63}},
         "invalid args `label` for command `restore_state`: expected a string, got 5"},
        {"forget_state", {{"flags", 63}}, "command forget_state not found"},
    };
    for (const auto& [command, args, error] : cases) {
        SCOPED_TRACE(command + " " + args.dump());
        auto answer = call(command, args);
        // Every failure must still answer, so that the caller is never left waiting.
        ASSERT_TRUE(answer->answered);
        EXPECT_FALSE(answer->ok);
        EXPECT_EQ(answer->value, error);
    }
    // None of the failed commands may create the state file.
    EXPECT_FALSE(fs::exists(state_file()));
}

TEST_F(WindowStatePluginTest, MovesAreOnlyTrackedWithThePositionFlag) {
    // Built with only kSize, so the move handler records no position.
    plugin = std::make_unique<WindowStatePlugin>(kSize);
    ASSERT_TRUE(plugin->setup(app).ok());
    auto window = app.add_window("main");
    plugin->on_window_ready(app, window);
    window->fire({shell::WindowEventKind::Moved, {50, 60}, {}});
    std::lock_guard lock(plugin->cache().mutex);
    // Still the state measured when the window became ready, at (0, 0), despite the move to (50,
    // 60).
    EXPECT_EQ(plugin->cache().states.at("main"),
              (WindowState{800, 600, 0, 0, 0, 0, false, true, true, false}));
}

}  // namespace
}  // namespace ardenfell::window_state
