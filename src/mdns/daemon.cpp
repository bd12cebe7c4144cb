#include "mdns/daemon.hpp"

namespace ardenfell::mdns {

struct ServiceDaemon::Impl {};

ServiceDaemon::ServiceDaemon(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
ServiceDaemon::~ServiceDaemon() = default;

ardenfell::Result<std::shared_ptr<ServiceDaemon>> ServiceDaemon::create(DaemonOptions) {
    return ardenfell::fail("mDNS daemon not available yet");
}
ardenfell::Result<Receiver<DaemonStatus>> ServiceDaemon::shutdown() {
    return ardenfell::fail("daemon has ended");
}
ardenfell::Result<Receiver<ServiceEvent>> ServiceDaemon::browse(std::string_view) {
    return ardenfell::fail("daemon has ended");
}

}  // namespace ardenfell::mdns
