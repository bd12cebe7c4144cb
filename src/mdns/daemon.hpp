// The mDNS/DNS-SD querier: a daemon on a thread of its own that browses service types and reports what it
// finds through bounded channels.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "mdns/channel.hpp"
#include "mdns/events.hpp"
#include "mdns/transport.hpp"

namespace ardenfell::mdns {

struct DaemonOptions {
    // UDP port of the multicast groups; other values only make sense in tests.
    std::uint16_t port = 5353;
    // When not empty, only interfaces whose name is listed are used.
    std::vector<std::string> interface_names;
    bool use_ipv4 = true;
    bool use_ipv6 = true;
    // How often the interface list is read again.
    std::chrono::milliseconds interface_poll_interval{5000};
    // Capacity of every event and status channel.
    std::size_t channel_capacity = 256;
    // Replaces the UDP sockets (tests inject an in-process transport here).
    std::function<std::unique_ptr<Transport>()> transport_factory;
    // Starts the daemon's loop on a thread that is never joined; the program passes its runtime's
    // (shell/runtime.hpp). The loop holds its own share of the daemon, so the daemon may go first. Without
    // one (tests, tools) the daemon starts a thread of its own and joins it when it goes.
    std::function<void(std::function<void()>)> start_thread;
};

class ServiceDaemon : public std::enable_shared_from_this<ServiceDaemon> {
  public:
    // Opens the sockets and starts the daemon thread.
    static ardenfell::Result<std::shared_ptr<ServiceDaemon>> create(DaemonOptions options = {});

    // Stops the daemon. The returned channel gets one Shutdown status and is closed once the daemon has
    // stopped; then the event channel of every browse is closed. Fails when the daemon has already ended.
    ardenfell::Result<Receiver<DaemonStatus>> shutdown();

    // service_type must end in "._tcp.local." or "._udp.local." (optionally "<sub>._sub." in front).
    ardenfell::Result<Receiver<ServiceEvent>> browse(std::string_view service_type);

    // Stops the daemon if it still runs; waits only for a thread the daemon started itself.
    ~ServiceDaemon();
    ServiceDaemon(const ServiceDaemon&) = delete;
    ServiceDaemon& operator=(const ServiceDaemon&) = delete;

    struct Impl;

  private:
    explicit ServiceDaemon(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace ardenfell::mdns
