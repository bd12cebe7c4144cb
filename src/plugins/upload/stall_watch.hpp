// Tells when an upload has stalled, from the bytes of the image that the device has taken so far and the
// time. It knows no sockets: the transfer feeds it what the connection reports, and the engine asks it when
// to look again.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "plugins/upload/transfer_limits.hpp"

namespace ardenfell::upload {

class StallWatch {
  public:
    using Clock = std::chrono::steady_clock;
    enum class Stall { sending, answer };

    // The send clock starts only after the connect limit, which the connection enforces on its own.
    StallWatch(const TransferLimits& limits, std::uint64_t length, Clock::time_point start);

    // The device has taken `taken` bytes of the current request's body by `now`. A count below the last one
    // means that a redirect has begun a new request, which sends the image from its start again.
    void update(std::uint64_t taken, Clock::time_point now);

    // When the limit of the current step runs out.
    Clock::time_point deadline() const;
    // The step whose limit has run out by `now`, if any.
    std::optional<Stall> overdue(Clock::time_point now) const;

    std::uint64_t taken() const { return taken_; }

  private:
    void start_sending(std::uint64_t taken, Clock::time_point since);

    TransferLimits limits_;
    std::uint64_t length_;
    Stall step_ = Stall::sending;
    std::uint64_t taken_ = 0;
    std::uint64_t mark_bytes_ = 0;  // the count when the send clock last started
    Clock::time_point mark_time_;   // ...and when; while answering, when the device had taken the last byte
};

}  // namespace ardenfell::upload
