// The plugin "log": sets up the process logger and serves the page's log call "plugin:log|log".
#pragma once

#include <memory>
#include <vector>

#include "plugins/log/record.hpp"
#include "shell/plugin.hpp"

namespace ardenfell::log {

enum class Target { Stdout, LogDir, Webview };

struct Options {
    // Written in this order. Start-up passes all three.
    std::vector<Target> targets{Target::Stdout, Target::LogDir};
    LevelFilter level = LevelFilter::Info;
};

class LogPlugin : public shell::Plugin {
  public:
    explicit LogPlugin(Options options) : options_(std::move(options)) {}

    std::string name() const override { return "log"; }
    // Prepares every target and installs the process logger; fails with "app_log_dir is None" without a data
    // folder, or with the file system's error.
    Result<void> setup(shell::App& app) override;
    // "log": runs on the main thread, so the page's records are written in the order its calls arrive, and
    // before the call is answered.
    void handle(shell::Invoke call) override;

  private:
    Options options_;
};

std::unique_ptr<shell::Plugin> make_plugin(Options options);

}  // namespace ardenfell::log
