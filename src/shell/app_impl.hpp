// The application the builder makes: owns the configuration, the plugins, the windows and the run loop.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "shell/app.hpp"
#include "shell/origin.hpp"
#include "shell/web_window.hpp"

namespace ardenfell::shell {

// Owns the plugins, the program's invoke handler, the file-access scope and the window list; run
// and exit_now never return.
class AppImpl final : public App {
  public:
    AppImpl(Config config, std::map<std::string, std::unique_ptr<Plugin>> plugins, InvokeHandler handler);
    ~AppImpl() override;

    const Config& config() const override { return config_; }
    // Every call returns the one process-wide runtime, not a runtime of this application.
    Runtime& runtime() override { return Runtime::shared(); }
    FsScope& fs_scope() override { return scope_; }
    std::filesystem::path resource_dir() const override;
    std::shared_ptr<Window> get_window(const std::string& label) const override;
    std::vector<std::shared_ptr<Window>> windows() const override;
    Result<void> emit_all(const std::string& event, const Json& payload) override;
    Plugin* plugin(const std::string& name) const override;
    [[noreturn]] void run(std::function<void(App&, const RunEvent&)> handler) override;
    [[noreturn]] void exit_now(int code) override;
    void post_run_event(RunEvent event) override;

    // Build steps.
    Result<void> setup_plugins();
    // Fails when the distribution address gives no origin or a window cannot be created.
    Result<void> create_windows();

    // The bridge.
    const std::optional<Origin>& base_origin() const { return base_; }
    void dispatch_to_handler(Invoke call);
    const std::map<std::string, std::unique_ptr<Plugin>>& plugins() const { return plugins_; }

  private:
    void deliver(const RunEvent& event);
    // Called from each window's on_destroyed hook with that window's label.
    void on_window_destroyed(const std::string& label);

    Config config_;
    std::map<std::string, std::unique_ptr<Plugin>> plugins_;
    InvokeHandler handler_;
    FsScope scope_;
    // Empty when dist_url is not an absolute address; create_windows then fails, and the bridge
    // refuses any call without it.
    std::optional<Origin> base_;
    std::function<void(App&, const RunEvent&)> run_handler_;
    // Filled in creation order, which is also the order of the WindowCreated events.
    std::vector<std::string> created_;  // labels made during the build, announced when the loop starts

    // Guards windows_ only; the other members are written during the build or at the start of run.
    mutable std::mutex windows_mutex_;
    // Held as WebWindow because the app emits pre-serialised JSON text through it and the hooks
    // hand out WebWindow pointers.
    std::vector<std::shared_ptr<WebWindow>> windows_;
};

}  // namespace ardenfell::shell
