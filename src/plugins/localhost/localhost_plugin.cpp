#include "plugins/localhost/localhost_plugin.hpp"

#include "platform/report.hpp"
#include "plugins/localhost/asset_server.hpp"
#include "shell/app.hpp"

namespace ardenfell::localhost {
namespace {

class LocalhostPlugin final : public shell::Plugin {
  public:
    explicit LocalhostPlugin(std::uint16_t port) : port_(port) {}

    std::string name() const override { return "localhost"; }

    // Returns at once; binding and serving happen on the server's own thread, which runs until the process
    // ends. A failed bind leaves the program running with nothing to show.
    Result<void> setup(shell::App& app) override {
        app.runtime().spawn_blocking(
            [port = port_, lookup = app.config().assets] { run_server(port, lookup); });
        return {};
    }

  private:
    std::uint16_t port_;
};

}  // namespace

void run_server(std::uint16_t port, shell::AssetLookup lookup) {
    auto server = AssetServer::bind("localhost", port, std::move(lookup));
    if (!server) {
        platform::report_line("Unable to spawn server: " + server.message());
        return;
    }
    server.value()->run();
}

std::unique_ptr<shell::Plugin> make_plugin(std::uint16_t port) {
    return std::make_unique<LocalhostPlugin>(port);
}

}  // namespace ardenfell::localhost
