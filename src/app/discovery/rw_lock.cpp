/*
 * Implements a writer-first lock in which every request and release takes mutex_. Readers wait on
 * readers_cv_ and writers on writers_cv_. The guards hand the release back to the lock, and an
 * exclusive release that poisons wakes everyone.
 */
#include "app/discovery/rw_lock.hpp"

#include <string>

namespace ardenfell::app::discovery {

void RwLock::SharedGuard::unlock() {
    if (lock_) {
        lock_->release_shared();
        lock_ = nullptr;
    }
}

// A guard that still holds the lock here was never unlocked, so releasing it poisons the lock.
RwLock::ExclusiveGuard::~ExclusiveGuard() {
    if (lock_)
        lock_->release_exclusive(true);
}

void RwLock::ExclusiveGuard::unlock() {
    if (lock_) {
        lock_->release_exclusive(false);
        lock_ = nullptr;
    }
}

Error RwLock::poisoned_error() const {
    return fail(std::string("the lock of ") + name_ + " is poisoned");
}

Result<RwLock::SharedGuard> RwLock::lock_shared() {
    std::unique_lock lock(mutex_);
    if (poisoned_)
        return poisoned_error();
    readers_cv_.wait(lock, [&] { return poisoned_ || (!writer_ && waiting_writers_ == 0); });
    if (poisoned_)
        return poisoned_error();
    ++readers_;
    return SharedGuard(this);
}

Result<RwLock::ExclusiveGuard> RwLock::lock_exclusive() {
    std::unique_lock lock(mutex_);
    if (poisoned_)
        return poisoned_error();
    // The writer is counted before it waits, so lock_shared holds new readers back from this point
    // on.
    ++waiting_writers_;
    writers_cv_.wait(lock, [&] { return poisoned_ || (!writer_ && readers_ == 0); });
    --waiting_writers_;
    if (poisoned_) {
        if (waiting_writers_ == 0)
            readers_cv_.notify_all();
        return poisoned_error();
    }
    writer_ = true;
    return ExclusiveGuard(this);
}

void RwLock::release_shared() {
    std::lock_guard lock(mutex_);
    // Only the last reader wakes a writer, and one is enough because a writer needs sole access.
    if (--readers_ == 0)
        writers_cv_.notify_one();
}

void RwLock::release_exclusive(bool poison) {
    std::lock_guard lock(mutex_);
    writer_ = false;
    // Poisoning wakes every waiter of both kinds, so each one sees poisoned_ and fails. Otherwise
    // a waiting writer goes before the readers.
    if (poison) {
        poisoned_ = true;
        writers_cv_.notify_all();
        readers_cv_.notify_all();
    } else if (waiting_writers_ > 0) {
        writers_cv_.notify_one();
    } else {
        readers_cv_.notify_all();
    }
}

bool RwLock::poisoned() const {
    std::lock_guard lock(mutex_);
    return poisoned_;
}

std::size_t RwLock::shared_holders() const {
    std::lock_guard lock(mutex_);
    return readers_;
}

std::size_t RwLock::waiting_writers() const {
    std::lock_guard lock(mutex_);
    return waiting_writers_;
}

}  // namespace ardenfell::app::discovery
