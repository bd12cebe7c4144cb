// Start-up: read the environment, pick the port, check and adjust the compiled configuration, assemble the
// shell with its plugins and the command dispatcher, build, and hand the main thread to the event loop.
#include <cstdio>
#include <memory>
#include <string>

#include "app/config/compiled_config.hpp"
#include "app/config/config_check.hpp"
#include "app/config/upload_limits.hpp"
#include "app/dispatch/invoke_handler.hpp"
#include "app/run_events.hpp"
#include "app/startup/log_level.hpp"
#include "app/startup/port_pick.hpp"
#include "app/startup/update_channel.hpp"
#include "platform/descriptors.hpp"
#include "platform/memory.hpp"
#include "platform/platform.hpp"
#include "platform/report.hpp"
#include "plugins/localhost/localhost_plugin.hpp"
#include "plugins/log/log_plugin.hpp"
#include "plugins/persisted_scope/persisted_scope_plugin.hpp"
#include "plugins/upload/upload_plugin.hpp"
#include "plugins/window_state/window_state_plugin.hpp"
#include "shell/app.hpp"
#include "shell/runtime.hpp"
#include "updater/start.hpp"

namespace {

[[noreturn]] void stop(const std::string& message) {
    std::fflush(stdout);
    ardenfell::platform::report_line(message);
    ardenfell::shell::end_process(1);
}

void print_line(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

int main() {
    using namespace ardenfell;

    // Before anything is written: a vanished reader of standard output must not end the program, and a closed
    // standard stream must not lend its number to the first socket opened.
    if (!platform::prepare_standard_streams())
        stop("cannot open /dev/null for a closed standard stream");
    platform::give_back_large_blocks();

    // The log level comes from QVD_LOG_LEVEL (Info when it is unset or names no level); the line that tells
    // how the text was read goes straight to standard output, as there is no logger yet.
    const std::string level_text = platform::env_var("QVD_LOG_LEVEL").value_or("Info");
    const auto parsed = app::read_level_text(level_text);
    print_line(parsed.line);

    // The asset server's port comes next: the interface's base address is made from it.
    const auto port = app::pick_free_port();
    if (!port)
        stop(port.message());

    // The compiled configuration and the updater's settings are checked once, then the configuration is
    // pointed at the asset server as the interface's base address.
    shell::Config config = app::compiled_config();
    updater::Settings update_settings = app::compiled_updater_settings();
    if (auto checked = app::check_compiled_config(config, update_settings); !checked)
        stop(checked.message());
    config.dist_url = "http://localhost:" + std::to_string(*port) + "/";

    // When QVD_UPDATE_CHANNEL is set, the update check asks the pre-release server.
    if (platform::env_var("QVD_UPDATE_CHANNEL")) {
        print_line("Setting update channel to pre-release");
        if (auto switched = app::point_endpoints_at(*update_settings.endpoints, app::prerelease_base_url());
            !switched) {
            stop(switched.message());
        }
    }

    // The shell with its plugins, the command dispatcher and the start of the self-updater.
    shell::Builder builder;
    builder.plugin(log::make_plugin({
        .targets = {log::Target::Stdout, log::Target::LogDir, log::Target::Webview},
        .level = parsed.level,
    }));
    builder.plugin(localhost::make_plugin(*port));
    builder.plugin(std::make_unique<upload::UploadPlugin>(nullptr, app::upload_limits()));
    builder.plugin(persisted_scope::make_plugin());
    builder.plugin(window_state::make_plugin(window_state::kAllFlags));
    builder.invoke_handler(app::invoke_handler);
    builder.on_built([update_settings = std::move(update_settings)](shell::App& app) {
        updater::start_updater(app, update_settings);
    });

    // Whatever is open by now (libcurl's wake-up pair, descriptors the parent left open) is for no child: the
    // build starts the web view's helper processes. Nothing but this thread runs yet.
    platform::set_close_on_exec_from(3);

    // The build sets up the plugins (the asset server starts), opens the window and starts the updater.
    auto built = builder.build(std::move(config));
    if (!built)
        stop("error while running the application: " + built.message());

    // The event loop takes the main thread; the process ends inside it, and the application is never
    // destroyed (how the process ends: shell/runtime.hpp).
    built.value()->run(app::on_run_event);
}
