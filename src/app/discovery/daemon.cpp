/*
 * Wraps the mDNS library's daemon in the discovery Daemon interface and builds the shared daemon
 * cell lazily. create_library_daemon runs the library daemon's loop on a blocking thread of the
 * shared runtime, and LazyDaemon::get calls the factory exactly once. It then returns either the
 * same cell or the same remembered failure on every call.
 */
#include "app/discovery/daemon.hpp"

#include <exception>

#include "mdns/daemon.hpp"
#include "shell/runtime.hpp"

namespace ardenfell::app::discovery {

namespace {

class LibraryDaemon final : public Daemon {
  public:
    explicit LibraryDaemon(std::shared_ptr<mdns::ServiceDaemon> daemon) : daemon_(std::move(daemon)) {}

    Result<mdns::Receiver<mdns::DaemonStatus>> shutdown() override { return daemon_->shutdown(); }

    Result<mdns::Receiver<mdns::ServiceEvent>> browse(std::string_view service_type) override {
        return daemon_->browse(service_type);
    }

  private:
    std::shared_ptr<mdns::ServiceDaemon> daemon_;
};

}  // namespace

Result<std::shared_ptr<Daemon>> create_library_daemon() {
    mdns::DaemonOptions options;
    // The daemon's loop runs as a blocking task of the shared runtime, not on a thread of its own.
    options.start_thread = [](std::function<void()> loop) {
        shell::Runtime::shared().spawn_blocking(std::move(loop));
    };
    auto daemon = mdns::ServiceDaemon::create(std::move(options));
    if (!daemon)
        return daemon.error();
    return std::shared_ptr<Daemon>(std::make_shared<LibraryDaemon>(std::move(daemon).value()));
}

Result<DaemonCell*> LazyDaemon::get() {
    std::call_once(once_, [this] {
        // This placeholder failure is always overwritten by the factory's result or by the caught
        // exception.
        Result<std::shared_ptr<Daemon>> daemon = fail("");
        try {
            daemon = factory_();
        } catch (const std::exception& e) {
            // Catching the exception lets call_once finish normally; if it were rethrown,
            // call_once would leave the flag unset and run the factory again on the next get.
            daemon = fail(e.what());
        }
        if (!daemon) {
            failure_ = daemon.error();
            return;
        }
        cell_ = std::make_unique<DaemonCell>();
        cell_->daemon = std::move(daemon).value();
    });
    // No cell means creation failed; every later call returns that same stored failure.
    if (!cell_)
        return failure_;
    return cell_.get();
}

}  // namespace ardenfell::app::discovery
