// The operations the discovery command uses of the mDNS library, behind a small interface so tests can run
// the command's steps without a network.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "app/discovery/rw_lock.hpp"
#include "common/result.hpp"
#include "mdns/channel.hpp"
#include "mdns/events.hpp"

namespace ardenfell::app::discovery {

class Daemon {
  public:
    virtual ~Daemon() = default;
    // Asks the daemon to stop; the channel gets its statuses and is closed once it has stopped.
    virtual Result<mdns::Receiver<mdns::DaemonStatus>> shutdown() = 0;
    virtual Result<mdns::Receiver<mdns::ServiceEvent>> browse(std::string_view service_type) = 0;
};

// Starts a daemon on a thread of its own.
using DaemonFactory = std::function<Result<std::shared_ptr<Daemon>>()>;

// The daemon of src/mdns, with its default network set-up and its loop on a thread of the shared runtime.
Result<std::shared_ptr<Daemon>> create_library_daemon();

// What MDNS_DAEMON guards: one daemon handle, replaced only under the exclusive lock.
struct DaemonCell {
    RwLock lock{"MDNS_DAEMON"};
    std::shared_ptr<Daemon> daemon;
};

// A daemon cell created at its first use. Concurrent first users wait for the creation; a failed creation
// is remembered, so every later use fails at once.
class LazyDaemon {
  public:
    explicit LazyDaemon(DaemonFactory factory) : factory_(std::move(factory)) {}
    LazyDaemon(const LazyDaemon&) = delete;
    LazyDaemon& operator=(const LazyDaemon&) = delete;

    Result<DaemonCell*> get();
    // The factory that made the first daemon; every later daemon comes from it too.
    const DaemonFactory& factory() const { return factory_; }

  private:
    DaemonFactory factory_;
    std::once_flag once_;
    std::unique_ptr<DaemonCell> cell_;
    Error failure_;
};

}  // namespace ardenfell::app::discovery
