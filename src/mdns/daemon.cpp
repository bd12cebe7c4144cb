/*
 * Runs the mDNS querier and its transport on one daemon thread, which owns an asio io_context.
 * Packets and interface changes from the transport are fed to the querier, which sends through the
 * transport, and after each a steady timer is re-armed for the querier's next deadline. Public
 * calls never touch the querier: they change the flags under the mutex and post work onto the
 * io_context, and results come back through bounded channels. A stop, posted by shutdown or the
 * destructor, tears everything down on the daemon thread and lets io.run return.
 */
#include "mdns/daemon.hpp"

#include <mutex>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "mdns/querier.hpp"
#include "mdns/udp_transport.hpp"

namespace ardenfell::mdns {

struct ServiceDaemon::Impl {
    explicit Impl(DaemonOptions options) : options(std::move(options)), timer(io), work(io.get_executor()) {}

    DaemonOptions options;
    boost::asio::io_context io;
    boost::asio::steady_timer timer;
    // Keeps io.run from returning while no handler is pending; stop resets it so the loop can end.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
    std::unique_ptr<Transport> transport;
    std::unique_ptr<Querier> querier;
    std::thread thread;  // only when the options bring no start_thread

    // Guards the two flags; the rest belongs to the daemon thread.
    std::mutex mutex;
    bool accepting = true;
    bool ended = false;

    // Held through shared pointers so the posted browse handler and the querier's event callback
    // share one sender; closing these is how consumers learn that the daemon ended.
    std::vector<std::shared_ptr<Sender<ServiceEvent>>> browses;

    // Arms the timer for the querier's next piece of work.
    void rearm() {
        if (!querier) {
            return;
        }
        auto deadline = querier->next_deadline();
        if (!deadline) {
            timer.cancel();
            return;
        }
        // Setting the expiry cancels any earlier pending wait, whose handler then gets an error
        // and returns, so only the latest wait runs the querier's timers.
        timer.expires_at(*deadline);
        timer.async_wait([this](const boost::system::error_code& error) {
            if (error || !querier) {
                return;
            }
            querier->run_timers(Clock::now());
            rearm();
        });
    }

    // Runs on the daemon thread: stops the network, reports the stop, then ends every browse's channel.
    void stop(Sender<DaemonStatus> status) {
        timer.cancel();
        if (transport) {
            transport->stop();
        }
        // Any transport callbacks still queued after this see no querier and do nothing.
        querier.reset();
        // Sent before the browses are closed. By the time this runs, the destructor's status
        // channel has already dropped its receiver, so this send returns at once.
        status.send(DaemonStatus::Shutdown);
        status.close();
        for (auto& browse : browses) {
            browse->close();
        }
        browses.clear();
        work.reset();
        io.stop();
    }

    void run() {
        try {
            io.run();
        } catch (...) {
            // A fault inside the daemon ends it; consumers see their channels close.
            for (auto& browse : browses) {
                browse->close();
            }
            browses.clear();
        }
        // Set however the loop ended, by a stop or by an exception, so that later shutdown and
        // browse calls fail.
        std::lock_guard lock(mutex);
        ended = true;
        accepting = false;
    }
};

ServiceDaemon::ServiceDaemon(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

ServiceDaemon::~ServiceDaemon() {
    if (!impl_) {
        return;
    }
    // When the last owner is dropped on the daemon thread itself, inside a callback, it cannot
    // join its own thread. The loop's own copy of impl keeps the Impl alive until run returns.
    if (impl_->thread.joinable() && impl_->thread.get_id() == std::this_thread::get_id()) {
        impl_->thread.detach();
        return;
    }
    bool stop_needed = false;
    {
        std::lock_guard lock(impl_->mutex);
        // Only the first of shutdown and the destructor posts a stop.
        stop_needed = impl_->accepting;
        impl_->accepting = false;
    }
    if (stop_needed) {
        auto [status, ignored] = make_channel<DaemonStatus>(1);
        boost::asio::post(impl_->io, [impl = impl_.get(), status = std::move(status)]() mutable {
            impl->stop(std::move(status));
        });
    }
    // When the options bring a start_thread, this thread is not joinable, so the destructor does
    // not wait for the loop.
    if (impl_->thread.joinable()) {
        impl_->thread.join();
    }
}

ardenfell::Result<std::shared_ptr<ServiceDaemon>> ServiceDaemon::create(DaemonOptions options) {
    auto impl = std::make_shared<Impl>(std::move(options));
    if (impl->options.transport_factory) {
        impl->transport = impl->options.transport_factory();
    } else {
        impl->transport = make_udp_transport(
            UdpTransportOptions{impl->options.port, impl->options.interface_names, impl->options.use_ipv4,
                                impl->options.use_ipv6, impl->options.interface_poll_interval});
    }
    if (!impl->transport) {
        return ardenfell::fail("no transport for the mDNS daemon");
    }
    // The callbacks hold a raw pointer because they run only on the io_context, and the loop
    // lambda below keeps impl alive while it runs.
    Impl* raw = impl.get();
    raw->querier = std::make_unique<Querier>([raw](std::vector<std::uint8_t> packet, std::uint32_t index) {
        if (raw->transport) {
            raw->transport->send(packet, index);
        }
    });
    auto started = raw->transport->start(
        raw->io,
        [raw](std::span<const std::uint8_t> packet, std::uint32_t index, const ScopedAddress& source) {
            if (raw->querier) {
                raw->querier->handle_packet(packet, index, source, Clock::now());
                raw->rearm();
            }
        },
        [raw](const std::vector<Interface>& added, const std::vector<std::uint32_t>& removed) {
            if (raw->querier) {
                raw->querier->interfaces_changed(added, removed, Clock::now());
                raw->rearm();
            }
        });
    if (!started) {
        return ardenfell::fail("Cannot start the mDNS daemon: " + started.message());
    }
    try {
        auto loop = [impl] { impl->run(); };
        if (raw->options.start_thread) {
            raw->options.start_thread(std::move(loop));
        } else {
            raw->thread = std::thread(std::move(loop));
        }
    } catch (const std::exception& e) {
        // The transport was already started but no loop will ever run, so it is stopped before the
        // failure is returned.
        raw->transport->stop();
        return ardenfell::fail(std::string("Cannot start the mDNS daemon thread: ") + e.what());
    }
    return std::shared_ptr<ServiceDaemon>(new ServiceDaemon(std::move(impl)));
}

ardenfell::Result<Receiver<DaemonStatus>> ServiceDaemon::shutdown() {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->accepting) {
        return ardenfell::fail("the mDNS daemon has already ended");
    }
    impl_->accepting = false;
    // The caller's receiver gets Shutdown and then sees the channel closed.
    auto [sender, receiver] = make_channel<DaemonStatus>(impl_->options.channel_capacity);
    boost::asio::post(impl_->io, [impl = impl_.get(), sender = std::move(sender)]() mutable {
        impl->stop(std::move(sender));
    });
    return std::move(receiver);
}

ardenfell::Result<Receiver<ServiceEvent>> ServiceDaemon::browse(std::string_view service_type) {
    auto valid = Querier::check_service_type(service_type);
    if (!valid) {
        return valid.error();
    }
    // The check and the post happen under the mutex, so an accepted browse is always posted before
    // the stop that follows the flag change.
    std::lock_guard lock(impl_->mutex);
    if (!impl_->accepting) {
        return ardenfell::fail("the mDNS daemon has already ended");
    }
    auto [sender, receiver] = make_channel<ServiceEvent>(impl_->options.channel_capacity);
    auto shared = std::make_shared<Sender<ServiceEvent>>(std::move(sender));
    boost::asio::post(impl_->io, [impl = impl_.get(), shared, type = std::string(service_type)] {
        // When the stop has already run, the handler returns and its copy of shared is destroyed;
        // that closes the channel, so the receiver sees the browse end.
        if (!impl->querier) {
            return;
        }
        impl->browses.push_back(shared);
        // Cannot fail: the service type passed the querier's own check above, before the browse was posted.
        (void)impl->querier->browse(
            type, [shared](ServiceEvent event) { shared->send(std::move(event)); }, Clock::now());
        impl->rearm();
    });
    return std::move(receiver);
}

}  // namespace ardenfell::mdns
