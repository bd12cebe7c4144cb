// A reader-writer lock where a waiting writer goes first, with a poisoned flag. The flag is set when an
// exclusive holder lets go of the lock without unlocking it (it stopped through a failure); from then on
// every request fails. A shared holder never poisons the lock.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "common/result.hpp"

namespace ardenfell::app::discovery {

class RwLock {
  public:
    class SharedGuard {
      public:
        SharedGuard(SharedGuard&& other) noexcept : lock_(other.lock_) { other.lock_ = nullptr; }
        SharedGuard& operator=(SharedGuard&&) = delete;
        ~SharedGuard() { unlock(); }
        void unlock();

      private:
        friend class RwLock;
        explicit SharedGuard(RwLock* lock) : lock_(lock) {}
        RwLock* lock_;
    };

    // Release it with unlock(); a guard destroyed while still holding the lock poisons it.
    class ExclusiveGuard {
      public:
        ExclusiveGuard(ExclusiveGuard&& other) noexcept : lock_(other.lock_) { other.lock_ = nullptr; }
        ExclusiveGuard& operator=(ExclusiveGuard&&) = delete;
        ~ExclusiveGuard();
        void unlock();

      private:
        friend class RwLock;
        explicit ExclusiveGuard(RwLock* lock) : lock_(lock) {}
        RwLock* lock_;
    };

    explicit RwLock(const char* name) : name_(name) {}
    RwLock(const RwLock&) = delete;
    RwLock& operator=(const RwLock&) = delete;

    // Waits while a writer holds the lock or waits for it. Fails when the lock is poisoned.
    Result<SharedGuard> lock_shared();
    // Waits until no one else holds the lock. Fails when the lock is poisoned.
    Result<ExclusiveGuard> lock_exclusive();

    bool poisoned() const;
    // For tests: the number of shared holders and of waiting writers right now.
    std::size_t shared_holders() const;
    std::size_t waiting_writers() const;

  private:
    void release_shared();
    void release_exclusive(bool poison);
    Error poisoned_error() const;

    const char* name_;
    mutable std::mutex mutex_;
    std::condition_variable readers_cv_;
    std::condition_variable writers_cv_;
    std::size_t readers_ = 0;
    std::size_t waiting_writers_ = 0;
    bool writer_ = false;
    bool poisoned_ = false;
};

}  // namespace ardenfell::app::discovery
