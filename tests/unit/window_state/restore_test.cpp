/*
 * Tests the window-state geometry rules. lies_on_a_monitor decides whether any corner of a saved
 * window falls on a monitor, with the saved logical size converted by each monitor's own scale and
 * rounded. restore applies a cached entry to a window as setter calls, in a fixed order and
 * limited by flags, skipping a position that is on no monitor and cutting an oversized size.
 * update_from_window and record_move fold the live window back into a WindowState. The fixture
 * gives each test an empty cache and a window "main" on one 1920x1080 monitor at scale 1.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "plugins/window_state/restore.hpp"
#include "support/fake_app.hpp"

namespace ardenfell::window_state {
namespace {

using ::testing::ElementsAre;
using testing::FakeWindow;
using ::testing::IsEmpty;

// Builds a monitor named "m" from its physical origin, physical size and scale.
shell::Monitor monitor(int x, int y, unsigned w, unsigned h, double scale = 1.0) {
    return {"m", {x, y}, {w, h}, scale};
}

// A state that sets only position and size and leaves every other field at its default.
WindowState at(int x, int y, double w = 800, double h = 600) {
    WindowState state;
    state.x = x;
    state.y = y;
    state.width = w;
    state.height = h;
    return state;
}

TEST(WindowStateMonitors, SomeCornerOnAMonitorCounts) {
    const std::vector<shell::Monitor> two{monitor(0, 0, 1920, 1080), monitor(1920, 0, 1280, 1024, 2.0)};
    struct Case {
        WindowState state;
        bool on;
    };
    // A corner is on a monitor when origin <= corner < origin + size on both axes. The far corners
    // are x + width and y + height, not one pixel less. So at(-800, -600) has its bottom-right
    // corner at (0, 0), the monitor's origin.
    const std::vector<Case> cases{
        {at(100, 100), true},    {at(0, 0), true},  // left and top edges included
        {at(1919, 1079), true},                     // the top-left corner on the first monitor's last pixel
        {at(-799, -599), true},                     // only the bottom-right corner is on the first monitor
        {at(-800, -600), true},                     // the bottom-right corner is the first monitor's origin
        {at(-801, -601), false},                    // every corner off
        {at(3200, 0), false},                       // the right edge of the second monitor is excluded
        {at(3199, 1023), true},                     // the second monitor's last pixel
        {at(3199, 1024), false},                    // its bottom edge excluded
        {at(5000, 5000), false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(lies_on_a_monitor(cases[i].state, two), cases[i].on) << "case " << i;
    EXPECT_FALSE(lies_on_a_monitor(at(100, 100), {}));
}

TEST(WindowStateMonitors, SizeIsConvertedWithEachMonitorsOwnScale) {
    // 800 logical are 1600 physical at scale 2, so the right-hand corners reach x = 1.
    EXPECT_TRUE(lies_on_a_monitor(at(-1599, 10), {monitor(0, 0, 1000, 1000, 2.0)}));
    EXPECT_FALSE(lies_on_a_monitor(at(-1599, 10), {monitor(0, 0, 1000, 1000, 1.0)}));
    // 800 × 1.875 = 1500, and -1499 + 1500 = 1 is inside [0, 1000).
    EXPECT_TRUE(lies_on_a_monitor(at(-1499, 10), {monitor(0, 0, 1000, 1000, 1.875)}));  // 1500 physical
}

TEST(WindowStateMonitors, SizesAreRoundedAndClamped) {
    const std::vector<shell::Monitor> one{monitor(0, 0, 100, 100)};
    EXPECT_TRUE(lies_on_a_monitor(at(-101, -101, 100.5, 100.5), one));   // 101: corner (0, 0)
    EXPECT_FALSE(lies_on_a_monitor(at(-101, -101, 100.4, 100.4), one));  // 100: corner (-1, -1)
    EXPECT_TRUE(lies_on_a_monitor(at(5, 5, -50, -50), one));             // negative sizes count as 0
    // The top-left corner (5, 5) is already on the monitor, so whatever the huge or NaN size
    // becomes cannot change the answer.
    EXPECT_TRUE(lies_on_a_monitor(at(5, 5, 1e300, std::nan("")), one));
    // With the height counting as 0, every corner keeps y = -5, above the monitor, so none is on
    // it whatever the width becomes.
    EXPECT_FALSE(lies_on_a_monitor(at(-5, -5, 1e300, -1), one));
}

class WindowStateRestore : public ::testing::Test {
  protected:
    StateCache cache;
    FakeWindow window{"main"};
};

TEST_F(WindowStateRestore, DefaultEntryLeavesTheWindowAlone) {
    // A default-constructed entry causes no call at all, not even show.
    cache.states["main"] = WindowState{};
    restore(window, cache, kAllFlags);
    EXPECT_THAT(window.calls, IsEmpty());
}

TEST_F(WindowStateRestore, SavedEntryIsAppliedInOrder) {
    // Not maximized, so previous_x and previous_y (7, 8) go unused. Decorated false gives
    // "decorations 0", and visible gives a final "show".
    cache.states["main"] = {1024, 700, 100, 50, 7, 8, false, true, false, true};
    restore(window, cache, kAllFlags);
    EXPECT_THAT(window.calls,
                ElementsAre("decorations 0", "size 1024x700", "position 100,50", "fullscreen 1", "show"));
}

TEST_F(WindowStateRestore, MaximizedEntryIsPlacedAtThePreviousPositionThenMaximized) {
    // Maximized, so the window is placed at previous (120, 80) rather than at (-4, -4), and
    // maximize comes before fullscreen.
    cache.states["main"] = {900, 650, -4, -4, 120, 80, true, true, true, false};
    restore(window, cache, kAllFlags);
    EXPECT_THAT(window.calls, ElementsAre("decorations 1", "size 900x650", "position 120,80", "maximize",
                                          "fullscreen 0", "show"));
}

TEST_F(WindowStateRestore, PositionOnNoMonitorIsLeftToTheSystem) {
    cache.states["main"] = at(5000, 5000);
    restore(window, cache, kAllFlags);
    // Only the position call is dropped. Size, decorations, fullscreen and show still happen.
    EXPECT_THAT(window.calls, ElementsAre("decorations 1", "size 800x600", "fullscreen 0", "show"));
}

TEST_F(WindowStateRestore, SizeAndPositionAreKeptToTheMonitorsPresent) {
    window.monitors = {monitor(0, 0, 1920, 1080), monitor(1920, 0, 2560, 1440, 2.0)};  // 1280x720 logical
    struct Case {
        std::string name;
        WindowState state;
        std::vector<std::string> size_and_position;
    };
    // Sizes above the largest monitor are cut per axis: 1920 from the first monitor, since the
    // second is only 1280x720 logical. A NaN, negative or infinite dimension makes restore skip
    // the size call, while the position is still applied.
    const std::vector<Case> cases = {
        {"fits", at(100, 50, 1024, 700), {"size 1024x700", "position 100,50"}},
        {"larger than every monitor", at(100, 50, 1e9, 1e9), {"size 1920x1080", "position 100,50"}},
        {"wider than the widest", at(0, 0, 5000, 600), {"size 1920x600", "position 0,0"}},
        // Only a size beyond every monitor reached one with its far corner: at the size it gets, it is on
        // none.
        {"far off to the left", at(-500000000, 10, 1e9, 600), {"size 1920x600"}},
        {"no size at all", at(100, 50, std::nan(""), -3), {"position 100,50"}},
        {"infinite", at(100, 50, INFINITY, 600), {"position 100,50"}},
    };
    for (const auto& c : cases) {
        window.calls.clear();
        cache.states["main"] = c.state;
        restore(window, cache, kSize | kPosition);
        EXPECT_EQ(window.calls, c.size_and_position) << c.name;
    }
    // A maximized window goes to its place from before only when that place is on a monitor too.
    WindowState maximized = at(0, 0);
    // Maximized, so the position used is previous. 2147483000 is on no monitor, so only the size
    // and maximize remain.
    maximized.maximized = true;
    maximized.previous_x = 2147483000;
    maximized.previous_y = 10;
    cache.states["main"] = maximized;
    window.calls.clear();
    restore(window, cache, kSize | kPosition | kMaximized);
    EXPECT_THAT(window.calls, ElementsAre("size 800x600", "maximize"));
}

TEST_F(WindowStateRestore, OnlyTheGivenFlagsAreApplied) {
    cache.states["main"] = {1024, 700, 100, 50, 7, 8, true, false, false, true};
    // The entry is maximized, so the position used is previous (7, 8) even though kMaximized is
    // not given. No maximize call follows without it.
    restore(window, cache, kSize | kPosition);
    EXPECT_THAT(window.calls, ElementsAre("size 1024x700", "position 7,8"));
    window.calls.clear();
    restore(window, cache, kVisible | kMaximized);
    EXPECT_THAT(window.calls, ElementsAre("maximize"));  // not visible: neither shown nor focused
}

TEST_F(WindowStateRestore, WithoutEntryTheMeasuredStateIsStoredAndTheWindowShown) {
    window.inner = {1600, 1200};
    window.outer = {33, -5};
    window.monitor = monitor(0, 0, 3840, 2160, 2.0);
    window.decorated = false;
    // With no entry the window is measured instead. 1600x1200 physical at scale 2 is stored as
    // 800x600 logical, the physical position is stored as is, and only "show" is called.
    restore(window, cache, kAllFlags);
    EXPECT_THAT(window.calls, ElementsAre("show"));
    EXPECT_EQ(cache.states.at("main"), (WindowState{800, 600, 33, -5, 0, 0, false, true, false, false}));

    FakeWindow lonely{"other"};
    lonely.inner = {640, 480};
    lonely.monitor.reset();  // no current monitor: scale 1
    // With only kSize the window is not even shown. The other fields keep their defaults.
    restore(lonely, cache, kSize);
    EXPECT_THAT(lonely.calls, IsEmpty());
    EXPECT_EQ(cache.states.at("other"), at(0, 0, 640, 480));
}

TEST(WindowStateUpdate, MaximizedWindowKeepsTheSavedSizeAndPosition) {
    FakeWindow window{"main"};
    window.inner = {1920, 1050};
    window.outer = {0, 0};
    window.maximized = true;
    window.visible = false;
    WindowState state = at(100, 50, 800, 600);
    // While maximized, the window's 1920x1050 size and (0, 0) position are not taken, but
    // maximized and visible are.
    update_from_window(state, window, kAllFlags);
    EXPECT_EQ(state, (WindowState{800, 600, 100, 50, 0, 0, true, false, true, false}));

    window.maximized = false;
    window.inner = {1000, 700};
    window.outer = {12, 34};
    window.monitor = monitor(0, 0, 1920, 1080, 2.0);
    // 1000x700 physical at scale 2 becomes 500x350. previous_x and previous_y stay 0, because this
    // call never sets them.
    update_from_window(state, window, kAllFlags);
    EXPECT_EQ(state, (WindowState{500, 350, 12, 34, 0, 0, false, false, true, false}));
}

TEST(WindowStateUpdate, EmptySizeIsNotTakenAndFlagsLimitTheUpdate) {
    FakeWindow window{"main"};
    window.inner = {0, 700};
    window.outer = {12, 34};
    window.fullscreen = true;
    WindowState state = at(1, 2, 800, 600);
    // A zero width keeps the saved 800x600. Without kPosition the position stays (1, 2), while
    // fullscreen is taken.
    update_from_window(state, window, kSize | kFullscreen);
    EXPECT_EQ(state, (WindowState{800, 600, 1, 2, 0, 0, false, true, true, true}));
    // Without the size and maximized flags the window counts as not maximized, so its position is taken.
    window.maximized = true;
    update_from_window(state, window, kPosition);
    EXPECT_EQ(state.x, 12);
    EXPECT_EQ(state.y, 34);
    EXPECT_FALSE(state.maximized);
}

TEST(WindowStateUpdate, MoveKeepsThePreviousPosition) {
    WindowState state = at(10, 20);
    // Each move shifts the current position into previous. After two moves previous holds the
    // first move (30, 40), not the starting (10, 20). The place before a maximize's jump to (-8,
    // -8) therefore survives.
    record_move(state, {30, 40});
    record_move(state, {-8, -8});
    EXPECT_EQ(state.x, -8);
    EXPECT_EQ(state.y, -8);
    EXPECT_EQ(state.previous_x, 30);
    EXPECT_EQ(state.previous_y, 40);
}

}  // namespace
}  // namespace ardenfell::window_state
