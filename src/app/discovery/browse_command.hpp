// The discovery command: each call restarts the process-wide mDNS daemon, browses the devices' service type
// with the new daemon and forwards what it reports to the calling window, until a later call ends it.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "app/discovery/daemon.hpp"
#include "common/result.hpp"
#include "plugins/log/logger.hpp"
#include "shell/invoke.hpp"
#include "shell/window.hpp"

namespace ardenfell::app::discovery {

// The DNS-SD service type the devices announce. It and MDNS_DAEMON keep the names the discovery design gives
// them, outside the constants' kName style.
// NOLINTNEXTLINE(readability-identifier-naming)
inline constexpr std::string_view SERVICE_TYPE = "_mrwconnect._tcp.local.";

// The process-wide daemon shared by every call, on the daemon of src/mdns. Never destroyed (how the process
// ends: shell/runtime.hpp).
extern LazyDaemon& MDNS_DAEMON;

// What a call works with; the process-wide values by default, fakes in tests.
struct BrowseContext {
    LazyDaemon& daemon;
    // Log lines of the command, all with the target "app".
    std::function<void(log::Level, std::string_view)> log;
    // Where the failure that stops a call is written (standard error).
    std::function<void(std::string_view)> report_failure;
};

BrowseContext default_browse_context();

// Runs one call's browse to its end on the calling thread, blocking it meanwhile. The error is the
// failure that stopped the call.
Result<void> mdns_browse(const std::shared_ptr<shell::Window>& window, const BrowseContext& context);

// The task of one call: runs the browse, then answers null. A failed call is reported and never answered.
void mdns_browse_invoke(shell::Invoke call, const BrowseContext& context);
void mdns_browse_invoke(shell::Invoke call);

}  // namespace ardenfell::app::discovery
