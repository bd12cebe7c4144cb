// Small stand-ins for the shell's App and Runtime (its windows are FakeWindows), for the tests of the plugins
// and of the program's handlers.
#pragma once

#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "support/fake_window.hpp"

namespace ardenfell::testing {

// Tasks wait in a queue until the test runs them.
class FakeRuntime : public shell::Runtime {
  public:
    // Queues the task under the mutex so any thread may spawn. Nothing runs until the test calls
    // run_all.
    void spawn(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    void spawn_blocking(std::function<void()> task) override { spawn(std::move(task)); }

    std::size_t pending() {
        std::lock_guard lock(mutex_);
        return tasks_.size();
    }
    // Takes one task at a time and runs it with the lock released, so a task may spawn more. Those
    // also run in this call, which returns only when the queue is empty.
    void run_all() {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex_);
                if (tasks_.empty())
                    return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

  private:
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
};

class FakeApp : public shell::App {
  public:
    shell::Config config_value;
    FakeRuntime runtime_value;
    // Keyed by label; add_window with a label already present replaces the earlier window.
    std::map<std::string, std::shared_ptr<FakeWindow>> windows_by_label;
    // Null unless a test sets it, and then fs_scope throws logic_error rather than returning a
    // reference to nothing.
    shell::FsScope* scope = nullptr;

    FakeApp() {
        config_value.product_title = "Ardenfell\u2122 Control Center";
        config_value.identifier = "com.example-maker.ardenfell-control-center";
    }

    std::shared_ptr<FakeWindow> add_window(const std::string& label) {
        auto window = std::make_shared<FakeWindow>(label);
        windows_by_label[label] = window;
        return window;
    }

    const shell::Config& config() const override { return config_value; }
    shell::Runtime& runtime() override { return runtime_value; }
    shell::FsScope& fs_scope() override {
        if (!scope)
            throw std::logic_error("this test has no file-access scope");
        return *scope;
    }
    std::filesystem::path resource_dir() const override { return "/nonexistent"; }
    std::shared_ptr<shell::Window> get_window(const std::string& label) const override {
        auto it = windows_by_label.find(label);
        return it == windows_by_label.end() ? nullptr : it->second;
    }
    // Follows map order, so windows come sorted by label, not in the order they were added.
    std::vector<std::shared_ptr<shell::Window>> windows() const override {
        std::vector<std::shared_ptr<shell::Window>> all;
        for (const auto& [label, window] : windows_by_label)
            all.push_back(window);
        return all;
    }
    // Each window's emit result is discarded, so a window set to fail emits neither stops the
    // others nor makes this call fail.
    Result<void> emit_all(const std::string& event, const shell::Json& payload) override {
        for (const auto& [label, window] : windows_by_label)
            (void)window->emit(event, payload);
        return {};
    }
    shell::Plugin* plugin(const std::string&) const override { return nullptr; }
    // There is no event loop in these tests: calling run aborts the test process.
    [[noreturn]] void run(std::function<void(shell::App&, const shell::RunEvent&)>) override { std::abort(); }
    [[noreturn]] void exit_now(int code) override { std::exit(code); }
};

}  // namespace ardenfell::testing
