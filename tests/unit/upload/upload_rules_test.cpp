// The upload's rules without sockets: when a transfer counts as stalled, where a redirect may lead, and which
// progress reports reach the page.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "plugins/upload/progress_pacer.hpp"
#include "plugins/upload/redirect_target.hpp"
#include "plugins/upload/stall_watch.hpp"

namespace ardenfell::upload {

// gtest finds PrintTo by argument-dependent lookup, so it has to live in the same namespace as
// ProgressPacer::Report. Failure messages then print a report as {progress, total} rather than as
// raw bytes.
void PrintTo(const ProgressPacer::Report& report, std::ostream* os) {
    *os << "{progress " << report.progress << ", total " << report.total << "}";
}

namespace {

using namespace std::chrono_literals;
using Stall = StallWatch::Stall;

// One call to StallWatch::update: the running count of bytes the device has taken so far, and the
// time, counted from the start.
struct Step {
    // This is a running total, not a delta. When it drops back to 0 after a full image, the cases
    // treat that as a resend after a redirect.
    std::uint64_t taken;
    std::chrono::seconds at;
};

// One scenario: the image length, the updates fed in order, and the expected deadline and stall
// kind once they have all been applied.
struct WatchCase {
    std::string name;
    std::uint64_t length;
    std::vector<Step> steps;
    std::chrono::seconds deadline;  // after the steps, from the start
    Stall stall;                    // what has run out at that moment
};

TEST(StallWatch, EachStepHasItsOwnClock) {
    // Connect 10 s, then 64 KiB in every 60 s, and 300 s for the answer.
    const TransferLimits limits{
        .connect = 10s, .send_stall = 60s, .send_progress_bytes = 65536, .answer = 300s};
    // Traces with these limits. Nothing taken gives 10 + 60 = 70, and the update at 69 s moves
    // nothing. 64 KiB at 30 s gives 30 + 60 = 90. At 80 s only 65535 more bytes have arrived, one
    // short of 64 KiB, so the deadline stays 90. The whole 100000-byte image at 50 s gives 50 +
    // 300 = 350. A full image at 20 s gives 320, and a repeat at 200 s does not restart the clock.
    // A drop to 0 at 100 s gives 100 + 10 + 60 = 170. An empty image gives 300.
    const std::vector<WatchCase> cases = {
        {"nothing taken: the send clock starts after the connect limit",
         1 << 20,
         {{0, 0s}, {0, 69s}},
         70s,
         Stall::sending},
        {"64 KiB start the send clock again", 1 << 20, {{65536, 30s}}, 90s, Stall::sending},
        {"less than 64 KiB more does not", 1 << 20, {{65536, 30s}, {131071, 80s}}, 90s, Stall::sending},
        {"the rest of the image, though less, ends the sending",
         100'000,
         {{65536, 5s}, {100'000, 50s}},
         350s,
         Stall::answer},
        {"once the device has it all, only the answer clock runs",
         1 << 20,
         {{1 << 20, 20s}, {1 << 20, 200s}},
         320s,
         Stall::answer},
        {"a redirect sends again, after a new connect",
         1 << 20,
         {{1 << 20, 20s}, {0, 100s}},
         170s,
         Stall::sending},
        {"an empty image waits for its answer at once", 0, {{0, 0s}}, 300s, Stall::answer},
    };
    for (const auto& c : cases) {
        // A fixed instant well past the clock's epoch, so every time in the case is exact and
        // independent of the real clock.
        const auto start = StallWatch::Clock::time_point{} + 1000s;
        StallWatch watch(limits, c.length, start);
        for (const Step& step : c.steps)
            watch.update(step.taken, start + step.at);
        // The deadline is compared in whole seconds relative to start, so the cases can be written
        // as plain offsets.
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(watch.deadline() - start).count(),
                  c.deadline.count())
            << c.name;
        // One millisecond short of the deadline nothing is overdue. At the deadline itself the
        // expected stall is reported, so the deadline instant counts as overdue.
        EXPECT_EQ(watch.overdue(start + c.deadline - 1ms), std::nullopt) << c.name;
        EXPECT_EQ(watch.overdue(start + c.deadline), c.stall) << c.name;
    }
}

// One redirect: the URL being sent to, the Location value received, whether it stays on the
// device's own address, and the expected resolved URL.
struct RedirectCase {
    std::string current;
    std::string location;
    bool same_address;
    std::string url;  // empty: not checked
};

TEST(RedirectTarget, OnlyTheDevicesOwnSchemeHostAndPortAreTheSameAddress) {
    const std::string device = "http://192.168.1.20:80/api/firmware";
    // Resolution rules these cases pin. An absolute path replaces the whole path, and a bare name
    // replaces only the last segment. Port 80 written or omitted is the same for http. Scheme and
    // host compare case-insensitively, and a user part is ignored. A scheme-relative "//host"
    // takes the current scheme. https on port 80 is a different address because the scheme
    // differs. A host with a space still comes back verbatim as the url, with same_address false.
    const std::vector<RedirectCase> cases = {
        {device, "/api/v2/firmware", true, "http://192.168.1.20:80/api/v2/firmware"},
        {device, "firmware2", true, "http://192.168.1.20:80/api/firmware2"},
        {device, "http://192.168.1.20/api/firmware", true, ""},  // 80 is http's own port
        {device, "HTTP://192.168.1.20:80/x", true, ""},
        {device, "http://user@192.168.1.20:80/x", true, ""},
        {"http://amp-1.local:8080/api/firmware", "http://AMP-1.local:8080/x", true, ""},
        {"http://[fe80::1]:80/api/firmware", "http://[fe80::1]/x", true, ""},
        {device, "http://192.168.1.20:8080/api/firmware", false, "http://192.168.1.20:8080/api/firmware"},
        {device, "http://192.168.1.21:80/api/firmware", false, ""},
        {device, "//192.168.1.21/api/firmware", false, "http://192.168.1.21/api/firmware"},
        {device, "https://192.168.1.20:80/api/firmware", false, ""},
        {"http://[fe80::1]:80/api/firmware", "http://[fe80::2]:80/x", false, ""},
        {device, "http://a b/", false, "http://a b/"},
    };
    // Every case checks same_address. The resolved url is only compared where the case gives one.
    for (const auto& c : cases) {
        const RedirectTarget target = resolve_redirect(c.current, c.location);
        EXPECT_EQ(target.same_address, c.same_address) << c.current << " -> " << c.location;
        if (!c.url.empty()) {
            EXPECT_EQ(target.url, c.url) << c.current << " -> " << c.location;
        }
    }
}

using Report = ProgressPacer::Report;
// A unit of 64 KiB that keeps the byte counts in the pacer cases readable.
constexpr std::uint64_t kChunk = 64 * 1024;

// One chunk handed to ProgressPacer::take. Report.progress is the sum of bytes since the last
// report that went out, and Report.total is the running total.
struct Chunk {
    std::uint64_t bytes;
    // The running total, which goes back down when a redirect makes the upload send from the
    // start.
    std::uint64_t total;
    std::chrono::milliseconds at;
    std::optional<Report> sent;  // what goes to the page as this chunk is taken
};

struct PaceCase {
    std::string name;
    std::uint64_t length;
    std::vector<Chunk> chunks;
    std::optional<Report> at_end;  // what goes out as the upload ends, ahead of its answer
};

TEST(ProgressPacer, TheFirstAndLastChunkAndOneReportPerTickReachThePage) {
    // Ticks are the 50 ms windows [0, 50), [50, 100) and so on, counted from the epoch. The first
    // chunk goes out at once. Later chunks in the same tick are held, and the first chunk of a new
    // tick carries them all: at 50 ms, 10 + 20 + 50 ms gives three chunks. A chunk whose total
    // reaches the image length goes out at once with whatever is held. In the 45/55 ms case, 55 ms
    // is already in the next tick. In the redirect case the 30 ms chunk is held with its lower
    // total, and 80 ms starts a new tick.
    const std::vector<PaceCase> cases = {
        {"chunks 10 ms apart: one report in each tick of 50 ms, the held chunks added into it",
         8 * kChunk,
         {{kChunk, kChunk, 0ms, Report{kChunk, kChunk}},
          {kChunk, 2 * kChunk, 10ms, {}},
          {kChunk, 3 * kChunk, 20ms, {}},
          {kChunk, 4 * kChunk, 50ms, Report{3 * kChunk, 4 * kChunk}},
          {kChunk, 5 * kChunk, 60ms, {}},
          {kChunk, 6 * kChunk, 90ms, {}},
          {kChunk, 7 * kChunk, 100ms, Report{3 * kChunk, 7 * kChunk}},
          {kChunk, 8 * kChunk, 110ms, Report{kChunk, 8 * kChunk}}},
         {}},
        {"every upload counts the same ticks: a chunk in the next tick goes out, however soon",
         8 * kChunk,
         {{kChunk, kChunk, 45ms, Report{kChunk, kChunk}},
          {kChunk, 2 * kChunk, 55ms, Report{kChunk, 2 * kChunk}},
          {kChunk, 3 * kChunk, 60ms, {}},
          {kChunk, 4 * kChunk, 99ms, {}},
          {kChunk, 5 * kChunk, 100ms, Report{3 * kChunk, 5 * kChunk}}},
         {}},
        {"the last chunk goes out at once, however soon after the report before it",
         2 * kChunk + 5,
         {{kChunk, kChunk, 0ms, Report{kChunk, kChunk}},
          {kChunk, 2 * kChunk, 1ms, {}},
          {5, 2 * kChunk + 5, 2ms, Report{kChunk + 5, 2 * kChunk + 5}}},
         {}},
        {"an image of one chunk: one report of all of it", 4096, {{4096, 4096, 0ms, Report{4096, 4096}}}, {}},
        {"a slow link: every chunk is its own report",
         3 * kChunk,
         {{kChunk, kChunk, 0ms, Report{kChunk, kChunk}},
          {kChunk, 2 * kChunk, 400ms, Report{kChunk, 2 * kChunk}},
          {kChunk, 3 * kChunk, 800ms, Report{kChunk, 3 * kChunk}}},
         {}},
        {"an upload that ends part-way lets out the figure it held",
         10 * kChunk,
         {{kChunk, kChunk, 0ms, Report{kChunk, kChunk}},
          {kChunk, 2 * kChunk, 5ms, {}},
          {kChunk, 3 * kChunk, 10ms, {}}},
         Report{2 * kChunk, 3 * kChunk}},
        {"a redirect sends from the start again: the total goes back, the chunks still add up",
         3 * kChunk,
         {{kChunk, kChunk, 0ms, Report{kChunk, kChunk}},
          {kChunk, 2 * kChunk, 10ms, {}},
          {kChunk, 3 * kChunk, 20ms, Report{2 * kChunk, 3 * kChunk}},
          {kChunk, kChunk, 30ms, {}},
          {kChunk, 2 * kChunk, 80ms, Report{2 * kChunk, 2 * kChunk}},
          {kChunk, 3 * kChunk, 90ms, Report{kChunk, 3 * kChunk}}},
         {}},
        {"an empty image: no report at all", 0, {}, {}},
    };
    for (const auto& c : cases) {
        // The ticks of 50 ms are counted from the clock's epoch; the cases start on one.
        const auto start = ProgressPacer::Clock::time_point{} + 1000s;
        // A fresh pacer per case, told the image length, which marks the last chunk, and the tick
        // length.
        ProgressPacer pacer(c.length, 50ms);
        for (const Chunk& chunk : c.chunks)
            EXPECT_EQ(pacer.take(chunk.bytes, chunk.total, start + chunk.at), chunk.sent)
                << c.name << ", total " << chunk.total << " at " << chunk.at.count() << " ms";
        // flush hands back what is still held when the upload ends. That is only non-empty in the
        // part-way case: the 5 ms and 10 ms chunks, 2 * kChunk with total 3 * kChunk.
        EXPECT_EQ(pacer.flush(), c.at_end) << c.name;
        // Once the upload has ended there is nothing left to report.
        EXPECT_EQ(pacer.flush(), std::nullopt) << c.name;
    }
}

// What the engine sees as it asks at each pass: a chunk taken (bytes, total) or a pass (bytes 0) at `at`,
// what goes to the page then, and when the next report will be due.
struct PaceStep {
    // The bytes of this chunk. 0 marks a pass, where the engine only asks whether a report is due.
    std::uint64_t bytes;
    std::uint64_t total;
    // Time from the start of the case, on the same epoch-aligned 50 ms ticks.
    std::chrono::milliseconds at;
    std::optional<Report> sent;
    // The instant, relative to start, at which the held report becomes due. It is empty when
    // nothing is held.
    std::optional<std::chrono::milliseconds> next_due;
};

TEST(ProgressPacer, AReportHeldBackGoesOutAtTheFirstPassOfTheNextTick) {
    // A chunk held at 10 ms makes the next tick's start, 50 ms, due. A pass at 20 ms sends
    // nothing. A pass at 50 ms sends both held chunks. A pass at 130 ms, later than the 100 ms due
    // time, still sends the single held chunk. With nothing held, a pass at 500 ms sends nothing,
    // and the chunk at 510 ms is the first in its tick, so it goes out. At 6 ms the total reaches
    // 5 * kChunk, the length, so it goes out with the 5 ms chunk it held: 4 * kChunk.
    const std::vector<std::pair<std::string, std::vector<PaceStep>>> cases = {
        {"chunks held in a tick go out together as the next tick begins, not with the next chunk",
         {{kChunk, kChunk, 0ms, Report{kChunk, kChunk}, {}},
          {kChunk, 2 * kChunk, 10ms, {}, 50ms},
          {0, 0, 20ms, {}, 50ms},
          {kChunk, 3 * kChunk, 30ms, {}, 50ms},
          {0, 0, 50ms, Report{2 * kChunk, 3 * kChunk}, {}},
          {kChunk, 4 * kChunk, 60ms, {}, 100ms},
          {0, 0, 99ms, {}, 100ms},
          {0, 0, 130ms, Report{kChunk, 4 * kChunk}, {}}}},
        {"a pass with nothing held sends nothing, however late",
         {{kChunk, kChunk, 0ms, Report{kChunk, kChunk}, {}},
          {0, 0, 500ms, {}, {}},
          {kChunk, 2 * kChunk, 510ms, Report{kChunk, 2 * kChunk}, {}}}},
        {"the last chunk has gone out at once: no pass sends anything after it",
         {{kChunk, kChunk, 0ms, Report{kChunk, kChunk}, {}},
          {kChunk, 2 * kChunk, 5ms, {}, 50ms},
          {3 * kChunk, 5 * kChunk, 6ms, Report{4 * kChunk, 5 * kChunk}, {}},
          {0, 0, 50ms, {}, {}}}},
    };
    for (const auto& [name, steps] : cases) {
        const auto start = ProgressPacer::Clock::time_point{} + 1000s;
        // Every case here uses an image of 5 * kChunk. Only the third reaches that total.
        ProgressPacer pacer(5 * kChunk, 50ms);
        for (const PaceStep& step : steps) {
            const auto now = start + step.at;
            // A zero byte count asks due(now) instead of handing over a chunk.
            const auto sent = step.bytes ? pacer.take(step.bytes, step.total, now) : pacer.due(now);
            EXPECT_EQ(sent, step.sent)
                << name << ", " << (step.bytes ? "chunk" : "pass") << " at " << step.at.count() << " ms";
            // next_due is checked after every step, chunk or pass, to show when the engine would
            // have to come back.
            const auto next = pacer.next_due();
            EXPECT_EQ(next.has_value(), step.next_due.has_value())
                << name << " at " << step.at.count() << " ms";
            if (next && step.next_due) {
                EXPECT_EQ(*next - start, *step.next_due) << name << " at " << step.at.count() << " ms";
            }
        }
        // Every case ends with nothing held, because held reports have already gone out at a pass
        // or with the last chunk.
        EXPECT_EQ(pacer.flush(), std::nullopt) << name;
    }
}

}  // namespace
}  // namespace ardenfell::upload
