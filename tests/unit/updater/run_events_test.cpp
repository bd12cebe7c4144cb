// The run-event handler against a recording logger (this test links its own ardenfell::log::write).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/run_events.hpp"
#include "plugins/log/logger.hpp"

namespace {
// One call to the logger as the handler made it.
struct Record {
    ardenfell::log::Level level;
    std::string target;
    std::string message;
};
// Shared by every test in this binary, so each test clears it before calling the handler.
std::vector<Record> records;
}  // namespace

namespace ardenfell::log {
// Replaces the logger's write for this binary and stores each call instead of printing it.
void write(Level level, std::string_view target, std::string_view message) {
    records.push_back({level, std::string(target), std::string(message)});
}
// Reports every level as enabled, so Debug messages reach write and can be checked.
bool enabled(Level) {
    return true;
}
}  // namespace ardenfell::log

namespace {

// The handler never asks the application for anything.
class FakeApp final : public ardenfell::shell::App {
  public:
    const ardenfell::shell::Config& config() const override { return config_; }
    // Methods that would reach a real runtime, file scope or event loop abort, so a handler that
    // called them would end the test run rather than pass.
    ardenfell::shell::Runtime& runtime() override { std::abort(); }
    ardenfell::shell::FsScope& fs_scope() override { std::abort(); }
    std::filesystem::path resource_dir() const override { return {}; }
    std::shared_ptr<ardenfell::shell::Window> get_window(const std::string&) const override {
        return nullptr;
    }
    std::vector<std::shared_ptr<ardenfell::shell::Window>> windows() const override { return {}; }
    ardenfell::Result<void> emit_all(const std::string&, const ardenfell::shell::Json&) override {
        return {};
    }
    ardenfell::shell::Plugin* plugin(const std::string&) const override { return nullptr; }
    [[noreturn]] void run(std::function<void(App&, const ardenfell::shell::RunEvent&)>) override {
        std::abort();
    }
    [[noreturn]] void exit_now(int) override { std::abort(); }

  private:
    ardenfell::shell::Config config_;
};

FakeApp fake_app;
// Hands out the one shared FakeApp as the App reference the handler needs.
ardenfell::shell::App& no_app() {
    return fake_app;
}

}  // namespace

TEST(RunEventsTest, UpdaterEventsGoToTheLogOthersAreIgnored) {
    using namespace ardenfell::shell;
    records.clear();
    ardenfell::app::on_run_event(no_app(), Ready{});
    ardenfell::app::on_run_event(no_app(), Exit{});
    ardenfell::app::on_run_event(no_app(), WindowCreated{"main"});
    // Ready, Exit and WindowCreated produce no log records at all.
    EXPECT_TRUE(records.empty());

    // An UpdaterEvent whose first field is true is logged at Warn with the "Error from Updater: "
    // prefix. False gives Debug with "Event from Updater: ". Both use the "app" target.
    ardenfell::app::on_run_event(no_app(),
                                 UpdaterEvent{true, "Could not fetch a valid release JSON from the remote"});
    ardenfell::app::on_run_event(no_app(), UpdaterEvent{false, "AlreadyUpToDate"});
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, ardenfell::log::Level::Warn);
    EXPECT_EQ(records[0].target, "app");
    EXPECT_EQ(records[0].message, "Error from Updater: Could not fetch a valid release JSON from the remote");
    EXPECT_EQ(records[1].level, ardenfell::log::Level::Debug);
    EXPECT_EQ(records[1].target, "app");
    EXPECT_EQ(records[1].message, "Event from Updater: AlreadyUpToDate");
}
