// An in-process stand-in for the mDNS library: it records every operation in a journal and lets the test
// decide what each daemon reports and when it stops.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/discovery/daemon.hpp"

namespace ardenfell::test {

class Journal {
  public:
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
        changed_.notify_all();
    }
    std::vector<std::string> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    bool wait_for(const std::string& entry, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            return std::find(entries_.begin(), entries_.end(), entry) != entries_.end();
        });
    }
    std::size_t count(const std::string& entry) const {
        std::lock_guard lock(mutex_);
        return std::count(entries_.begin(), entries_.end(), entry);
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> entries_;
};

class FakeDaemon : public app::discovery::Daemon {
  public:
    FakeDaemon(int id, Journal& journal) : id_(id), journal_(journal) {}

    // Set before the daemon is used.
    bool refuse_shutdown = false;
    bool refuse_browse = false;
    bool manual_stop = false;  // the test calls close_statuses() and close_browses() itself
    std::vector<mdns::DaemonStatus> statuses_before_stop;

    Result<mdns::Receiver<mdns::DaemonStatus>> shutdown() override {
        // Journaled once the daemon is ready for the test to act on it.
        if (refuse_shutdown || stopped_) {
            journal_.add("shutdown " + std::to_string(id_));
            return fail("daemon " + std::to_string(id_) + " has ended");
        }
        stopped_ = true;
        auto [sender, receiver] = mdns::make_channel<mdns::DaemonStatus>(8);
        {
            std::lock_guard lock(mutex_);
            status_sender_ = std::move(sender);
        }
        journal_.add("shutdown " + std::to_string(id_));
        if (!manual_stop) {
            close_statuses();
            close_browses();
        }
        return std::move(receiver);
    }

    Result<mdns::Receiver<mdns::ServiceEvent>> browse(std::string_view service_type) override {
        std::string entry = "browse " + std::to_string(id_) + " " + std::string(service_type);
        if (refuse_browse || stopped_) {
            journal_.add(entry);
            return fail("daemon " + std::to_string(id_) + " cannot browse");
        }
        auto [sender, receiver] = mdns::make_channel<mdns::ServiceEvent>(4);
        {
            std::lock_guard lock(mutex_);
            browse_senders_.push_back(std::move(sender));
        }
        journal_.add(entry);
        return std::move(receiver);
    }

    // Sends the stop statuses and closes the status channel.
    void close_statuses() {
        std::lock_guard lock(mutex_);
        for (auto status : statuses_before_stop)
            status_sender_.send(status);
        status_sender_.send(mdns::DaemonStatus::Shutdown);
        status_sender_.close();
    }
    // Closes the event channel of every browse, as a stopped daemon does.
    void close_browses() {
        std::lock_guard lock(mutex_);
        for (auto& sender : browse_senders_)
            sender.close();
    }
    // Reports one event on the latest browse.
    bool send(mdns::ServiceEvent event) {
        std::lock_guard lock(mutex_);
        if (browse_senders_.empty())
            return false;
        return browse_senders_.back().send(std::move(event));
    }

  private:
    int id_;
    Journal& journal_;
    std::mutex mutex_;
    std::atomic<bool> stopped_{false};
    mdns::Sender<mdns::DaemonStatus> status_sender_;
    std::deque<mdns::Sender<mdns::ServiceEvent>> browse_senders_;
};

// Creates FakeDaemons in turn; `prepare` sets each one up, `failures` names the creations that fail.
class FakeFactory {
  public:
    explicit FakeFactory(Journal& journal) : journal_(journal) {}

    std::function<void(int id, FakeDaemon&)> prepare = [](int, FakeDaemon&) {};
    std::vector<int> failures;
    std::vector<int> throws;

    Result<std::shared_ptr<app::discovery::Daemon>> create() {
        int id = 0;
        {
            std::lock_guard lock(mutex_);
            id = ++count_;
        }
        journal_.add("create " + std::to_string(id));
        if (std::find(throws.begin(), throws.end(), id) != throws.end())
            throw std::runtime_error("creation " + std::to_string(id) + " threw");
        if (std::find(failures.begin(), failures.end(), id) != failures.end())
            return fail("no sockets for daemon " + std::to_string(id));
        auto daemon = std::make_shared<FakeDaemon>(id, journal_);
        prepare(id, *daemon);
        std::lock_guard lock(mutex_);
        daemons_[id] = daemon;
        return std::shared_ptr<app::discovery::Daemon>(daemon);
    }

    // The daemon created as number `id` (counting from 1), or null when that creation failed.
    std::shared_ptr<FakeDaemon> daemon(int id) {
        std::lock_guard lock(mutex_);
        auto found = daemons_.find(id);
        return found == daemons_.end() ? nullptr : found->second;
    }

  private:
    Journal& journal_;
    std::mutex mutex_;
    int count_ = 0;
    std::map<int, std::shared_ptr<FakeDaemon>> daemons_;
};

}  // namespace ardenfell::test
