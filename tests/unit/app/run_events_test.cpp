// The run-event handler: the self-updater's events go to the log, through the logger's own targets.
#include <gtest/gtest.h>

#include "app/run_events.hpp"
#include "support/fake_app.hpp"
#include "support/recording_sink.hpp"

namespace ardenfell::app {
namespace {

TEST(RunEventsTest, UpdaterEventsGoToTheLogOthersAreIgnored) {
    using namespace shell;
    testing::FakeApp app;  // the handler never asks the application for anything
    const testing::RecordedLog recorded;
    on_run_event(app, Ready{});
    on_run_event(app, Exit{});
    on_run_event(app, WindowCreated{"main"});
    EXPECT_TRUE(recorded.records().empty());

    on_run_event(app, UpdaterEvent{true, "Could not fetch a valid release JSON from the remote"});
    on_run_event(app, UpdaterEvent{false, "AlreadyUpToDate"});
    const auto records = recorded.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, log::Level::Warn);
    EXPECT_EQ(records[0].target, "app");
    EXPECT_EQ(records[0].message, "Error from Updater: Could not fetch a valid release JSON from the remote");
    EXPECT_EQ(records[1].level, log::Level::Debug);
    EXPECT_EQ(records[1].target, "app");
    EXPECT_EQ(records[1].message, "Event from Updater: AlreadyUpToDate");
}

}  // namespace
}  // namespace ardenfell::app
