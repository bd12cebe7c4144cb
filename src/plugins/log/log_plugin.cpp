/*
 * Builds the process logger from the options, adding one sink per target in the options' order,
 * and installs it. It then answers the page's "log" command by parsing the arguments and writing
 * the record through that same logger. When a target fails, setup returns before install, so
 * records stay dropped.
 */
#include "plugins/log/log_plugin.hpp"

#include "platform/platform.hpp"
#include "plugins/log/log_command.hpp"
#include "plugins/log/log_file.hpp"
#include "plugins/log/sink.hpp"
#include "plugins/log/sinks.hpp"
#include "shell/app.hpp"

namespace ardenfell::log {

Result<void> LogPlugin::setup(shell::App& app) {
    auto logger = std::make_shared<Logger>();
    logger->filter = options_.level;
    // Each entry adds its own sink, so a target listed twice gets every line twice.
    for (Target target : options_.targets) {
        switch (target) {
            case Target::Stdout:
                logger->sinks.push_back(std::make_unique<StdoutSink>());
                break;
            case Target::LogDir: {
                auto folder = log_folder(platform::app_data_dir(), app.config().identifier);
                if (!folder)
                    return folder.error();
                // The file is named after the product title, e.g. "<title>.log", inside the
                // identifier's folder.
                auto file = prepare_log_file(*folder, app.config().product_title + ".log");
                if (!file)
                    return file.error();
                logger->sinks.push_back(std::make_unique<FileSink>(std::move(file.value())));
                break;
            }
            case Target::Webview:
                logger->sinks.push_back(std::make_unique<WebviewSink>(app));
                break;
        }
    }
    // With the filter off the prepared targets are let go again; the file has still been prepared.
    if (options_.level == LevelFilter::Off)
        logger->sinks.clear();
    install(std::move(logger));
    return {};
}

void LogPlugin::handle(shell::Invoke call) {
    // Any other command goes to the base plugin's handling.
    if (call.command != "log") {
        Plugin::handle(std::move(call));
        return;
    }
    auto record = parse_log_call(call.args);
    if (!record) {
        // The call is rejected with the parse error's text, and nothing is written.
        call.responder.reject(shell::Json(record.message()));
        return;
    }
    write_record(*record);
    // The call is resolved with null even when the logger's filter dropped the record.
    call.responder.resolve(nullptr);
}

std::unique_ptr<shell::Plugin> make_plugin(Options options) {
    return std::make_unique<LogPlugin>(std::move(options));
}

}  // namespace ardenfell::log
