// A window without a screen: it records what is emitted to it (thread-safe, as the real one is).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/window.hpp"

namespace ardenfell::upload::testing {

// One call of emit or emit_json: the event name and the JSON text as it was passed on.
struct EmittedEvent {
    std::string event;
    std::string payload;  // as written once for the page
};

// A shell::Window for tests. Emitted events are counted and, when recording, kept in order; every
// other member does nothing or returns a fixed value.
class FakeWindow : public shell::Window {
  public:
    // `record` false keeps only a count, for runs with very many events.
    explicit FakeWindow(std::string label = "main", bool record = true)
        : label_(std::move(label)), record_(record) {}

    const std::string& label() const override { return label_; }

    // Serialises the payload once and goes through emit_json, so both paths are counted and
    // recorded the same way.
    Result<void> emit(const std::string& event, const shell::Json& payload) override {
        return emit_json(event, payload.dump());  // the real window writes the payload once, too
    }

    // The count is always raised first and outside the lock. While another thread is between the
    // two steps, count() can be one ahead of events().
    Result<void> emit_json(const std::string& event, const std::string& payload_json) override {
        count_.fetch_add(1, std::memory_order_relaxed);
        if (record_) {
            std::lock_guard lock(mutex_);
            events_.push_back({event, payload_json});
        }
        return {};
    }

    // Returns a copy taken under the lock, so callers can use it while other threads keep
    // emitting.
    std::vector<EmittedEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::size_t count() const { return count_.load(); }

    // The remaining overrides ignore their arguments. The queries report a visible, decorated,
    // normal-state window at scale 1 with no monitors.
    void eval_script(std::string) override {}
    std::string current_url() const override { return "http://localhost/"; }
    double scale_factor() const override { return 1.0; }
    shell::PhysicalSize inner_size() const override { return {}; }
    shell::PhysicalPosition outer_position() const override { return {}; }
    bool is_maximized() const override { return false; }
    bool is_visible() const override { return true; }
    bool is_decorated() const override { return true; }
    bool is_fullscreen() const override { return false; }
    bool is_minimized() const override { return false; }
    std::vector<shell::Monitor> available_monitors() const override { return {}; }
    std::optional<shell::Monitor> current_monitor() const override { return std::nullopt; }
    void set_decorations(bool) override {}
    void set_inner_size(shell::LogicalSize) override {}
    void set_outer_position(shell::PhysicalPosition) override {}
    void maximize() override {}
    void set_fullscreen(bool) override {}
    void show_and_focus() override {}
    void set_min_size(std::optional<shell::LogicalSize>) override {}
    void on_window_event(std::function<void(const shell::WindowEvent&)>) override {}

  private:
    std::string label_;
    bool record_;
    // Atomic, so count() needs no lock.
    std::atomic<std::size_t> count_{0};
    // Guards events_ only; it is mutable so the const events() can lock it.
    mutable std::mutex mutex_;
    std::vector<EmittedEvent> events_;
};

}  // namespace ardenfell::upload::testing
