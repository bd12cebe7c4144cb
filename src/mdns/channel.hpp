// A bounded blocking channel between the daemon thread and its consumers. Nothing is ever dropped: a full
// channel makes the sender wait until the receiver takes an item (or goes away).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace ardenfell::mdns {

namespace detail {

template <typename T>
struct ChannelState {
    explicit ChannelState(std::size_t capacity) : capacity(capacity == 0 ? 1 : capacity) {}

    std::mutex mutex;
    std::condition_variable readable;
    std::condition_variable writable;
    std::deque<T> items;
    std::size_t capacity;
    bool sender_closed = false;
    bool receiver_gone = false;
};

}  // namespace detail

template <typename T>
class Sender;

// The receiving end. Move-only; dropping it lets a waiting sender go on (its items are then discarded,
// since nobody can read them any more).
template <typename T>
class Receiver {
  public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { release(); }

    // Waits for the next item; std::nullopt once the sender has closed the channel and it is drained.
    std::optional<T> receive() {
        if (!state_) {
            return std::nullopt;
        }
        std::unique_lock lock(state_->mutex);
        state_->readable.wait(lock, [&] { return !state_->items.empty() || state_->sender_closed; });
        if (state_->items.empty()) {
            return std::nullopt;
        }
        T item = std::move(state_->items.front());
        state_->items.pop_front();
        lock.unlock();
        state_->writable.notify_one();
        return item;
    }

    // Non-blocking variant, for polling consumers and tests.
    std::optional<T> try_receive() {
        if (!state_) {
            return std::nullopt;
        }
        std::unique_lock lock(state_->mutex);
        if (state_->items.empty()) {
            return std::nullopt;
        }
        T item = std::move(state_->items.front());
        state_->items.pop_front();
        lock.unlock();
        state_->writable.notify_one();
        return item;
    }

    bool is_closed() const {
        if (!state_) {
            return true;
        }
        std::lock_guard lock(state_->mutex);
        return state_->sender_closed && state_->items.empty();
    }

  private:
    void release() {
        if (!state_) {
            return;
        }
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_gone = true;
            state_->items.clear();
        }
        state_->writable.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// The sending end, used by the daemon. Closing is explicit and idempotent; destruction closes too.
template <typename T>
class Sender {
  public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender() { close(); }

    // Blocks while the channel is full. Returns false when nobody will read the item (receiver gone or
    // channel already closed).
    bool send(T item) {
        if (!state_) {
            return false;
        }
        std::unique_lock lock(state_->mutex);
        state_->writable.wait(
            lock, [&] { return state_->receiver_gone || state_->items.size() < state_->capacity; });
        if (state_->receiver_gone || state_->sender_closed) {
            return false;
        }
        state_->items.push_back(std::move(item));
        lock.unlock();
        state_->readable.notify_one();
        return true;
    }

    bool receiver_alive() const {
        if (!state_) {
            return false;
        }
        std::lock_guard lock(state_->mutex);
        return !state_->receiver_gone;
    }

    void close() {
        if (!state_) {
            return;
        }
        {
            std::lock_guard lock(state_->mutex);
            state_->sender_closed = true;
        }
        state_->readable.notify_all();
        state_.reset();
    }

  private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
    auto state = std::make_shared<detail::ChannelState<T>>(capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace ardenfell::mdns
