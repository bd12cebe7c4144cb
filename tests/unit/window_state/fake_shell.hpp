// Small stand-ins for the shell's App, Window and Runtime, for the plugins' unit tests.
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

namespace ardenfell::testing {

// Tasks wait in a queue until the test runs them.
class FakeRuntime : public shell::Runtime {
  public:
    // Tasks are only queued, under the lock so that they can be spawned from other threads.
    // Nothing runs until the test drains the queue.
    void spawn(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    // Blocking work goes onto the same queue and waits for the test as well.
    void spawn_blocking(std::function<void()> task) override { spawn(std::move(task)); }

    std::size_t pending() {
        std::lock_guard lock(mutex_);
        return tasks_.size();
    }
    // Each task is taken out under the lock and run with the lock released. A task can therefore
    // spawn more tasks, which this same loop then runs. The loop returns only once the queue is
    // empty.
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

struct EmittedEvent {
    std::string event;
    std::string payload_json;
};

// Tests set the public fields, which the getters return unchanged. The setters change no field;
// they only append a line to calls, so a test can check exactly which changes were made and in
// what order.
class FakeWindow : public shell::Window {
  public:
    explicit FakeWindow(std::string label) : label_(std::move(label)) {}

    // What the window reports.
    double scale = 1.0;
    // Physical pixels, as the inner_size getter reports them.
    shell::PhysicalSize inner{800, 600};
    shell::PhysicalPosition outer{0, 0};
    bool maximized = false, visible = true, decorated = true, fullscreen = false, minimized = false;
    std::vector<shell::Monitor> monitors{{"screen", {0, 0}, {1920, 1080}, 1.0}};
    // Optional so that a test can reset it to model a window with no current monitor.
    std::optional<shell::Monitor> monitor = shell::Monitor{"screen", {0, 0}, {1920, 1080}, 1.0};

    // What was done to it, in order ("decorations 0", "size 640x480", "position 10,20", "maximize",
    // "fullscreen 1", "show").
    std::vector<std::string> calls;
    // Both emit paths store the payload as JSON text, so tests compare strings either way.
    std::vector<EmittedEvent> emitted;

    const std::string& label() const override { return label_; }
    Result<void> emit(const std::string& event, const shell::Json& payload) override {
        emitted.push_back({event, payload.dump()});
        return {};
    }
    Result<void> emit_json(const std::string& event, const std::string& payload_json) override {
        emitted.push_back({event, payload_json});
        return {};
    }
    void eval_script(std::string) override {}
    std::string current_url() const override { return "http://localhost:1/"; }

    double scale_factor() const override { return scale; }
    shell::PhysicalSize inner_size() const override { return inner; }
    shell::PhysicalPosition outer_position() const override { return outer; }
    bool is_maximized() const override { return maximized; }
    bool is_visible() const override { return visible; }
    bool is_decorated() const override { return decorated; }
    bool is_fullscreen() const override { return fullscreen; }
    bool is_minimized() const override { return minimized; }
    std::vector<shell::Monitor> available_monitors() const override { return monitors; }
    std::optional<shell::Monitor> current_monitor() const override { return monitor; }

    void set_decorations(bool on) override { calls.push_back("decorations " + std::to_string(on)); }
    // The logical size is printed through number(), so 1024.0 appears as "1024" and 100.5 as
    // "100.5".
    void set_inner_size(shell::LogicalSize size) override {
        calls.push_back("size " + number(size.width) + "x" + number(size.height));
    }
    void set_outer_position(shell::PhysicalPosition p) override {
        calls.push_back("position " + std::to_string(p.x) + "," + std::to_string(p.y));
    }
    void maximize() override { calls.push_back("maximize"); }
    void set_fullscreen(bool on) override { calls.push_back("fullscreen " + std::to_string(on)); }
    void show_and_focus() override { calls.push_back("show"); }
    // Not recorded, so minimum sizes never appear in calls.
    void set_min_size(std::optional<shell::LogicalSize>) override {}

    // Handlers are kept in registration order, and fire calls each one synchronously.
    // handler_count lets a test check how many were registered.
    void on_window_event(std::function<void(const shell::WindowEvent&)> handler) override {
        handlers_.push_back(std::move(handler));
    }
    void fire(const shell::WindowEvent& event) {
        for (auto& handler : handlers_)
            handler(event);
    }
    std::size_t handler_count() const { return handlers_.size(); }

  private:
    // std::to_string prints six decimals, for example "1024.000000". The trailing zeros are cut to
    // "1024.", then the bare point goes, leaving "1024". A value of 0 becomes "0." and then "0".
    static std::string number(double value) {
        std::string text = std::to_string(value);
        text.erase(text.find_last_not_of('0') + 1);
        if (!text.empty() && text.back() == '.')
            text.pop_back();
        return text;
    }

    std::string label_;
    std::vector<std::function<void(const shell::WindowEvent&)>> handlers_;
};

class FakeApp : public shell::App {
  public:
    shell::Config config_value;
    FakeRuntime runtime_value;
    // get_window and windows read this map. Erasing an entry is how the tests model a destroyed
    // window.
    std::map<std::string, std::shared_ptr<FakeWindow>> windows_by_label;
    // Stays null unless a test sets it, and fs_scope then throws.
    shell::FsScope* scope = nullptr;

    FakeApp() {
        config_value.product_title = "Ardenfell\u2122 Control Center";
        // The plugin tests build their data folder's name from this identifier.
        config_value.identifier = "com.example-maker.ardenfell-control-center";
    }

    std::shared_ptr<FakeWindow> add_window(const std::string& label) {
        auto window = std::make_shared<FakeWindow>(label);
        // A window added under an existing label replaces the earlier one in the map.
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
    // std::map keeps the windows in label order.
    std::vector<std::shared_ptr<shell::Window>> windows() const override {
        std::vector<std::shared_ptr<shell::Window>> all;
        for (const auto& [label, window] : windows_by_label)
            all.push_back(window);
        return all;
    }
    // The result of each window's emit is dropped, so emit_all always reports success.
    Result<void> emit_all(const std::string& event, const shell::Json& payload) override {
        for (const auto& [label, window] : windows_by_label)
            (void)window->emit(event, payload);
        return {};
    }
    shell::Plugin* plugin(const std::string&) const override { return nullptr; }
    // The run callback is never called, and run returns 0 at once.
    int run(std::function<void(shell::App&, const shell::RunEvent&)>) override { return 0; }
    [[noreturn]] void exit_now(int code) override { std::exit(code); }
};

// A responder that keeps its answer.
struct Answer {
    // Stays false if the handler never answers, so a test can tell silence apart from a failure.
    bool answered = false;
    bool ok = false;
    shell::Json value;
};
// The responder holds a shared_ptr to the Answer, so the test can read the answer after the call
// returns.
inline shell::Responder responder_into(std::shared_ptr<Answer> answer) {
    return shell::Responder([answer](bool ok, const shell::Json& value) {
        answer->answered = true;
        answer->ok = ok;
        answer->value = value;
    });
}

}  // namespace ardenfell::testing
