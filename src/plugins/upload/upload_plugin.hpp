// The upload facility: the command "plugin:upload|upload" sends an image file to a device in one HTTP POST
// and reports the chunks it takes as "upload://progress" events to the window that asked, a few a second.
#pragma once

#include <memory>
#include <string>

#include "plugins/upload/transfer_limits.hpp"
#include "shell/app.hpp"
#include "shell/plugin.hpp"
#include "shell/runtime.hpp"

namespace ardenfell::upload {

class TransferEngine;

class UploadPlugin : public shell::Plugin {
  public:
    // `runtime` runs the short preparation of each upload (opening the file) and the thread of the uploads;
    // without one the preparation runs on the application's runtime, or the shared one before set-up, and the
    // thread on the shared one. `limits` bound every upload's waits and answer.
    explicit UploadPlugin(shell::Runtime* runtime = nullptr, TransferLimits limits = {});
    ~UploadPlugin() override;

    std::string name() const override { return "upload"; }
    Result<void> setup(shell::App& app) override;
    void handle(shell::Invoke call) override;

  private:
    shell::Runtime& runtime();

    shell::Runtime* runtime_;
    TransferLimits limits_;
    std::shared_ptr<TransferEngine> engine_;
};

}  // namespace ardenfell::upload
