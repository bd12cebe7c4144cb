#include "app/discovery/browse_command.hpp"

#include <exception>
#include <string>
#include <type_traits>
#include <variant>

#include "app/discovery/mdns_entry.hpp"
#include "common/log_text.hpp"
#include "platform/report.hpp"

namespace ardenfell::app::discovery {

// Never destroyed: a browse thread may still use it (how the process ends: shell/runtime.hpp).
LazyDaemon& MDNS_DAEMON = *new LazyDaemon{create_library_daemon};

namespace {

constexpr std::string_view kLogTarget = "app";

Error with_cause(std::string_view message, const Error& cause) {
    return fail(std::string(message) + ": " + cause.message);
}

MdnsEntry make_entry(const mdns::ResolvedService& service) {
    MdnsEntry entry;
    entry.name = service.full_name;
    entry.host = service.host_name;
    entry.port = service.port;
    entry.addresses = collect_addresses(service.addresses);
    entry.properties.reserve(service.txt.size());
    collect_txt_properties(service.txt, entry.properties);
    return entry;
}

// Stops the stored daemon and waits until it has stopped. The lock is held shared, beside the browse that may
// still run on that daemon: the stop is what ends that browse.
Result<void> stop_stored_daemon(DaemonCell& cell, const BrowseContext& context) {
    auto shared = cell.lock.lock_shared();
    if (!shared)
        return shared.error();
    auto statuses = cell.daemon->shutdown();
    if (!statuses)
        return with_cause("Failed to shutdown mdns_daemon", statuses.error());
    while (auto status = statuses->receive()) {
        if (*status != mdns::DaemonStatus::Shutdown)
            context.log(log::Level::Warn, "MDNS unhandled event: " + mdns::debug_form(*status));
    }
    return {};
}

// Puts a new daemon in the stopped one's place, under the exclusive lock. Leaving this function with the
// exclusive guard still held (a failure or an exception) poisons the lock.
Result<void> replace_stored_daemon(LazyDaemon& daemon, DaemonCell& cell) {
    auto exclusive = cell.lock.lock_exclusive();
    if (!exclusive)
        return exclusive.error();
    auto created = daemon.factory()();
    if (!created)
        return with_cause("Failed to create daemon", created.error());
    cell.daemon = std::move(created).value();
    exclusive->unlock();
    return {};
}

// Forwards the browse's reports to the window until the browse ends.
Result<void> forward_events(mdns::Receiver<mdns::ServiceEvent>& events, shell::Window& window,
                            const BrowseContext& context) {
    while (auto event = events.receive()) {
        bool stopped = false;
        Result<void> emitted = std::visit(
            [&](const auto& report) -> Result<void> {
                using Kind = std::decay_t<decltype(report)>;
                if constexpr (std::is_same_v<Kind, mdns::ServiceResolvedEvent>) {
                    MdnsEntry entry = make_entry(report.service);
                    context.log(log::Level::Debug, "MDNS_SCAN_ADD: " + log_text::escaped(entry.name));
                    return window.emit_json("MDNS_SCAN_ADD", to_json(entry));
                } else if constexpr (std::is_same_v<Kind, mdns::ServiceRemoved>) {
                    context.log(log::Level::Debug,
                                "MDNS_SCAN_REMOVE: " + log_text::escaped(report.full_name));
                    return window.emit_json("MDNS_SCAN_REMOVE", json_string(report.full_name));
                } else if constexpr (std::is_same_v<Kind, mdns::SearchStopped>) {
                    context.log(log::Level::Debug, "MDNS service stopped");
                    stopped = true;
                    return {};
                } else {
                    context.log(log::Level::Debug, "MDNS unhandled event: " + mdns::debug_form(*event));
                    return {};
                }
            },
            *event);
        if (!emitted)
            return emitted;
        if (stopped)
            break;
    }
    return {};
}

// Browses the stored daemon, holding the lock shared for the whole browse: a later call's stop ends it, and
// that call's replacement waits until it has let go.
Result<void> browse_stored_daemon(DaemonCell& cell, shell::Window& window, const BrowseContext& context) {
    auto shared = cell.lock.lock_shared();
    if (!shared)
        return shared.error();
    auto events = cell.daemon->browse(SERVICE_TYPE);
    if (!events)
        return with_cause("Failed to browse", events.error());
    return forward_events(*events, window, context);
}

}  // namespace

BrowseContext default_browse_context() {
    return BrowseContext{
        MDNS_DAEMON,
        [](log::Level level, std::string_view message) { log::write(level, kLogTarget, message); },
        platform::report_line,
    };
}

Result<void> mdns_browse(const std::shared_ptr<shell::Window>& window, const BrowseContext& context) {
    auto cell = context.daemon.get();
    if (!cell)
        return with_cause("Failed to create daemon", cell.error());
    if (auto stopped = stop_stored_daemon(**cell, context); !stopped)
        return stopped;
    if (auto replaced = replace_stored_daemon(context.daemon, **cell); !replaced)
        return replaced;
    context.log(log::Level::Debug, "Starting/Restarting MDNS scan");
    return browse_stored_daemon(**cell, *window, context);
}

void mdns_browse_invoke(shell::Invoke call, const BrowseContext& context) {
    Result<void> outcome;
    try {
        outcome = mdns_browse(call.window, context);
    } catch (const std::exception& e) {
        outcome = fail(std::string("mdns_browse stopped: ") + e.what());
    }
    call.window.reset();
    if (!outcome) {
        context.report_failure(outcome.message());
        return;
    }
    call.responder.resolve(nullptr);
}

void mdns_browse_invoke(shell::Invoke call) {
    // Never destroyed either: browse threads use it too.
    static const BrowseContext& context = *new BrowseContext(default_browse_context());
    mdns_browse_invoke(std::move(call), context);
}

}  // namespace ardenfell::app::discovery
