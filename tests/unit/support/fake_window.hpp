// A window without a screen, for the unit tests. It reports what the test sets on it, records what is done to
// it and keeps the events emitted to it (emits are thread-safe, as on the real window).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/window.hpp"

namespace ardenfell::testing {

struct EmittedEvent {
    std::string event;
    std::string payload;  // JSON text, as written once for the page
};

// A test sets the public state fields and the matching getters return them unchanged. The setters
// never change those fields; they only append a line of text to calls.
class FakeWindow : public shell::Window {
  public:
    // `record` false keeps only a count, for runs with very many events.
    explicit FakeWindow(std::string label = "main", bool record = true)
        : label_(std::move(label)), record_(record) {}

    // What the window reports.
    double scale = 1.0;
    shell::PhysicalSize inner{800, 600};
    shell::PhysicalPosition outer{0, 0};
    bool maximized = false, visible = true, decorated = true, fullscreen = false, minimized = false;
    std::vector<shell::Monitor> monitors{{"screen", {0, 0}, {1920, 1080}, 1.0}};
    std::optional<shell::Monitor> monitor = shell::Monitor{"screen", {0, 0}, {1920, 1080}, 1.0};

    // What was done to it, in order ("decorations 0", "size 640x480", "position 10,20", "maximize",
    // "fullscreen 1", "show").
    std::vector<std::string> calls;

    const std::string& label() const override { return label_; }

    // Writes the payload once and goes through emit_json, so both entry points share the failure
    // switch, the count and the record.
    Result<void> emit(const std::string& event, const shell::Json& payload) override {
        return emit_json(event, payload.dump());  // the real window writes the payload once, too
    }
    Result<void> emit_json(const std::string& event, const std::string& payload_json) override {
        std::lock_guard lock(mutex_);
        // Once fail_emits has been called, every later emit fails and is neither counted nor
        // recorded.
        if (fail_emits_)
            return fail("the window is gone");
        // Counted before the record_ check, so count stays right even when events are not kept.
        count_.fetch_add(1, std::memory_order_relaxed);
        if (record_)
            events_.push_back({event, payload_json});
        // Wakes any wait_for_events caller, which re-checks the count under the same mutex.
        changed_.notify_all();
        return {};
    }

    void fail_emits() {
        std::lock_guard lock(mutex_);
        fail_emits_ = true;
    }
    std::vector<EmittedEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Reads the atomic without the mutex, so it can be polled while emits run on other threads.
    std::size_t count() const { return count_.load(); }
    // True once the total reaches count, false on timeout. It counts every emit since
    // construction, not only those after the call.
    bool wait_for_events(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return count_.load() >= count; });
    }

    // Scripts sent to the page are dropped.
    void eval_script(std::string) override {}
    std::string current_url() const override { return "http://127.0.0.1:1/"; }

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

    // std::to_string on a bool gives 1 or 0, hence "decorations 0".
    void set_decorations(bool on) override { calls.push_back("decorations " + std::to_string(on)); }
    void set_inner_size(shell::LogicalSize size) override {
        calls.push_back("size " + number(size.width) + "x" + number(size.height));
    }
    void set_outer_position(shell::PhysicalPosition p) override {
        calls.push_back("position " + std::to_string(p.x) + "," + std::to_string(p.y));
    }
    void maximize() override { calls.push_back("maximize"); }
    void set_fullscreen(bool on) override { calls.push_back("fullscreen " + std::to_string(on)); }
    void show_and_focus() override { calls.push_back("show"); }
    void set_min_size(std::optional<shell::LogicalSize>) override {}

    // Handlers are kept in order and never removed. fire calls each one synchronously on the
    // caller's thread, and handler_count reports how many were registered.
    void on_window_event(std::function<void(const shell::WindowEvent&)> handler) override {
        handlers_.push_back(std::move(handler));
    }
    void fire(const shell::WindowEvent& event) {
        for (auto& handler : handlers_)
            handler(event);
    }
    std::size_t handler_count() const { return handlers_.size(); }

  private:
    // Trims trailing zeros from a logical size: 640.0 prints as "640.000000", then becomes "640."
    // and then "640", while 12.5 ends as "12.5".
    static std::string number(double value) {
        std::string text = std::to_string(value);
        text.erase(text.find_last_not_of('0') + 1);
        if (!text.empty() && text.back() == '.')
            text.pop_back();
        return text;
    }

    std::string label_;
    bool record_;
    std::atomic<std::size_t> count_{0};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<EmittedEvent> events_;
    bool fail_emits_ = false;
    // Unlike events_, read and written without the mutex.
    std::vector<std::function<void(const shell::WindowEvent&)>> handlers_;
};

}  // namespace ardenfell::testing
