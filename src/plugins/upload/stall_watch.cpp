/*
 * Tracks one upload in two steps: while sending, the stall deadline restarts whenever the device
 * has taken enough new bytes; once it has taken the whole length, the answer limit runs from that
 * moment. update() feeds counts, and deadline() and overdue() read the current step's limit.
 */
#include "plugins/upload/stall_watch.hpp"

namespace ardenfell::upload {

StallWatch::StallWatch(const TransferLimits& limits, std::uint64_t length, Clock::time_point start)
    : limits_(limits), length_(length) {
    start_sending(0, start + limits_.connect);
}

void StallWatch::start_sending(std::uint64_t taken, Clock::time_point since) {
    step_ = Stall::sending;
    mark_bytes_ = taken;
    mark_time_ = since;
}

void StallWatch::update(std::uint64_t taken, Clock::time_point now) {
    if (taken < taken_)
        start_sending(taken, now + limits_.connect);  // a new request may need a new connection first
    taken_ = taken;
    if (step_ != Stall::sending)
        return;
    if (taken >= length_) {
        step_ = Stall::answer;
        mark_time_ = now;
    } else if (taken - mark_bytes_ >= limits_.send_progress_bytes) {
        // Only a gain of at least send_progress_bytes since the mark restarts the clock; smaller
        // gains leave the deadline where it was.
        start_sending(taken, now);
    }
}

StallWatch::Clock::time_point StallWatch::deadline() const {
    return mark_time_ + (step_ == Stall::sending ? limits_.send_stall : limits_.answer);
}

std::optional<StallWatch::Stall> StallWatch::overdue(Clock::time_point now) const {
    if (now < deadline())
        return std::nullopt;
    return step_;
}

}  // namespace ardenfell::upload
