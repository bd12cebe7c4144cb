#include "plugins/upload/upload_plugin.hpp"

#include "plugins/upload/transfer.hpp"
#include "plugins/upload/transfer_engine.hpp"
#include "plugins/upload/upload_request.hpp"

namespace ardenfell::upload {

UploadPlugin::UploadPlugin(shell::Runtime* runtime, TransferLimits limits)
    : runtime_(runtime), limits_(limits), engine_(std::make_shared<TransferEngine>(runtime)) {}

UploadPlugin::~UploadPlugin() = default;

Result<void> UploadPlugin::setup(shell::App& app) {
    if (!runtime_)
        runtime_ = &app.runtime();
    return {};
}

shell::Runtime& UploadPlugin::runtime() {
    return runtime_ ? *runtime_ : shell::Runtime::shared();
}

void UploadPlugin::handle(shell::Invoke call) {
    if (call.command != "upload") {
        call.responder.reject(shell::Json("command " + call.command + " not found"));
        return;
    }
    auto request = parse_upload_request(call.args);
    if (!request) {
        call.responder.reject(shell::Json(request.message()));
        return;
    }
    // Opening the file may touch a slow disk, so even that stays off the window's thread. The task holds the
    // engine, so an upload prepared while the plugin goes away still finds it.
    runtime().spawn([engine = engine_, limits = limits_, request = std::move(*request),
                     window = std::move(call.window), responder = std::move(call.responder)]() mutable {
        auto transfer = Transfer::open(std::move(request), limits, std::move(window), responder);
        if (!transfer) {
            responder.reject(shell::Json(transfer.message()));
            return;
        }
        engine->submit(std::move(*transfer));
    });
}

}  // namespace ardenfell::upload
