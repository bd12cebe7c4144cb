// Thins out an upload's progress reports. The image is read in chunks of 64 KiB, hundreds of them a second on
// a fast link, and each report costs the page a script and its row a render; a person reading the row needs a
// few a second. The pacer lets the first chunk through at once, then at most one report in each tick of the
// spacing, and always the report of the last chunk. The ticks are the same for every upload (counted from the
// clock's epoch), and the engine asks every upload for its report as a tick begins (due()), so the reports of
// a batch of uploads reach the page together and are drawn in one frame rather than each in its own. It
// knows no clock of its own: the transfer gives it the time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace ardenfell::upload {

class ProgressPacer {
  public:
    using Clock = std::chrono::steady_clock;

    // One report: the bytes taken since the previous report, and the bytes taken so far in all.
    struct Report {
        std::uint64_t progress;
        std::uint64_t total;
        bool operator==(const Report&) const = default;
    };

    // `length` is the image's; a report that reaches it always goes out.
    ProgressPacer(std::uint64_t length, Clock::duration spacing);

    // A chunk of `chunk` bytes has been taken, `total` in all, at `now`. Gives the report to send now, if
    // any; otherwise the chunk is held and counted into the next report.
    std::optional<Report> take(std::uint64_t chunk, std::uint64_t total, Clock::time_point now);

    // The report held back, once a tick has begun since the last report; otherwise nothing.
    std::optional<Report> due(Clock::time_point now);
    // When due() will next give a report: the start of the next tick while a chunk is held.
    std::optional<Clock::time_point> next_due() const;

    // The upload ends: the report held back, if any, so that the last figure the page gets is the last one
    // taken. Called before the upload's answer goes out; nothing is reported after it.
    std::optional<Report> flush();

  private:
    std::uint64_t length_;
    Clock::duration spacing_;
    std::optional<Clock::rep> last_tick_;  // of the last report
    std::uint64_t held_bytes_ = 0;         // taken since the last report
    std::uint64_t total_ = 0;
    bool holding_ = false;
};

}  // namespace ardenfell::upload
