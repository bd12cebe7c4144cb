/*
 * Decides which progress figures go out. take() adds chunk bytes and reports only when a new tick
 * of the spacing has begun since the last report, or when the total reaches the length. due()
 * releases held bytes as a tick begins, and flush() releases them at the end. last_tick_ marks the
 * tick of the last report for all of them.
 */
#include "plugins/upload/progress_pacer.hpp"

#include <algorithm>

namespace ardenfell::upload {

ProgressPacer::ProgressPacer(std::uint64_t length, Clock::duration spacing)
    : length_(length), spacing_(std::max(spacing, Clock::duration(1))) {}

std::optional<ProgressPacer::Report> ProgressPacer::take(std::uint64_t chunk, std::uint64_t total,
                                                         Clock::time_point now) {
    held_bytes_ += chunk;
    total_ = total;
    holding_ = true;
    // With a spacing of 100 ms and now at 1250 ms since the epoch, the tick is 12, and next_due()
    // then gives 1300 ms.
    const Clock::rep tick = now.time_since_epoch() / spacing_;
    // The first take() has no last tick, so it always reports.
    if (total < length_ && last_tick_ && tick <= *last_tick_)
        return std::nullopt;
    last_tick_ = tick;
    return flush();
}

std::optional<ProgressPacer::Report> ProgressPacer::due(Clock::time_point now) {
    const Clock::rep tick = now.time_since_epoch() / spacing_;
    if (!holding_ || (last_tick_ && tick <= *last_tick_))
        return std::nullopt;
    last_tick_ = tick;
    return flush();
}

std::optional<ProgressPacer::Clock::time_point> ProgressPacer::next_due() const {
    if (!holding_ || !last_tick_)
        return std::nullopt;
    return Clock::time_point(spacing_ * (*last_tick_ + 1));
}

std::optional<ProgressPacer::Report> ProgressPacer::flush() {
    if (!holding_)
        return std::nullopt;
    holding_ = false;
    const Report report{held_bytes_, total_};
    held_bytes_ = 0;
    return report;
}

}  // namespace ardenfell::upload
