// Small fakes shared by the discovery and dispatch tests: a window that records its events and a responder
// that records its answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/responder.hpp"
#include "shell/window.hpp"

namespace ardenfell::test {

struct EmittedEvent {
    std::string event;
    std::string payload;  // JSON text, as the page receives it
};

class FakeWindow : public shell::Window {
  public:
    const std::string& label() const override { return label_; }

    Result<void> emit(const std::string& event, const shell::Json& payload) override {
        return emit_json(event, payload.dump());
    }
    Result<void> emit_json(const std::string& event, const std::string& payload_json) override {
        std::lock_guard lock(mutex_);
        if (fail_emits_)
            return fail("the window is gone");
        events_.push_back({event, payload_json});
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
    bool wait_for_events(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
    }

    void eval_script(std::string) override {}
    std::string current_url() const override { return "http://127.0.0.1:1/"; }
    double scale_factor() const override { return 1; }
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
    std::string label_ = "main";
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<EmittedEvent> events_;
    bool fail_emits_ = false;
};

// Records the answer a call gets.
class AnswerProbe {
  public:
    struct Answer {
        bool ok;
        shell::Json payload;
    };

    shell::Responder responder() {
        return shell::Responder([this](bool ok, const shell::Json& payload) {
            std::lock_guard lock(mutex_);
            answers_.push_back({ok, payload});
            changed_.notify_all();
        });
    }
    std::vector<Answer> answers() const {
        std::lock_guard lock(mutex_);
        return answers_;
    }
    bool wait_for_answer(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return !answers_.empty(); });
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Answer> answers_;
};

}  // namespace ardenfell::test
