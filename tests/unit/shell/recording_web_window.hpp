// The shell core's own web window without a native side: it records the scripts the shell sends to its page
// (where the shared FakeWindow stands in for the whole window, this one keeps the core's event delivery).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "shell/web_window.hpp"
#include "support/answers.hpp"

namespace ardenfell::shell::testing {

class RecordingWebWindow final : public WebWindow {
  public:
    explicit RecordingWebWindow(std::string url) : WebWindow("main"), url_(std::move(url)) {}

    void eval_script(std::string script) override {
        std::lock_guard lock(mutex_);
        scripts_.push_back(std::move(script));
    }
    std::vector<std::string> scripts() const {
        std::lock_guard lock(mutex_);
        return scripts_;
    }
    void set_url(std::string url) { url_ = std::move(url); }

    std::string current_url() const override { return url_; }
    double scale_factor() const override { return 1.0; }
    PhysicalSize inner_size() const override { return {}; }
    PhysicalPosition outer_position() const override { return {}; }
    bool is_maximized() const override { return false; }
    bool is_visible() const override { return true; }
    bool is_decorated() const override { return true; }
    bool is_fullscreen() const override { return false; }
    bool is_minimized() const override { return false; }
    std::vector<Monitor> available_monitors() const override { return {}; }
    std::optional<Monitor> current_monitor() const override { return std::nullopt; }
    void set_decorations(bool) override {}
    void set_inner_size(LogicalSize) override {}
    void set_outer_position(PhysicalPosition) override {}
    void maximize() override {}
    void set_fullscreen(bool) override {}
    void show_and_focus() override {}
    void set_min_size(std::optional<LogicalSize> size) override { min_size = size; }
    void on_window_event(std::function<void(const WindowEvent&)>) override {}

    std::optional<LogicalSize> min_size;

  private:
    std::string url_;
    mutable std::mutex mutex_;
    std::vector<std::string> scripts_;
};

// The outcome and value of an answer script the shell sent, and the call id it settles.
using ardenfell::testing::Answer;
std::optional<Answer> parse_answer(const std::string& script);
std::optional<std::uint32_t> answer_id(const std::string& script);

}  // namespace ardenfell::shell::testing
