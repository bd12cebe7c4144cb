// The upload's rules without sockets: when a transfer counts as stalled, and where a redirect may lead.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "plugins/upload/redirect_target.hpp"
#include "plugins/upload/stall_watch.hpp"

namespace ardenfell::upload {
namespace {

using namespace std::chrono_literals;
using Stall = StallWatch::Stall;

struct Step {
    std::uint64_t taken;
    std::chrono::seconds at;
};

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
        const auto start = StallWatch::Clock::time_point{} + 1000s;
        StallWatch watch(limits, c.length, start);
        for (const Step& step : c.steps)
            watch.update(step.taken, start + step.at);
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(watch.deadline() - start).count(),
                  c.deadline.count())
            << c.name;
        EXPECT_EQ(watch.overdue(start + c.deadline - 1ms), std::nullopt) << c.name;
        EXPECT_EQ(watch.overdue(start + c.deadline), c.stall) << c.name;
    }
}

struct RedirectCase {
    std::string current;
    std::string location;
    bool same_address;
    std::string url;  // empty: not checked
};

TEST(RedirectTarget, OnlyTheDevicesOwnSchemeHostAndPortAreTheSameAddress) {
    const std::string device = "http://192.168.1.20:80/api/firmware";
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
    for (const auto& c : cases) {
        const RedirectTarget target = resolve_redirect(c.current, c.location);
        EXPECT_EQ(target.same_address, c.same_address) << c.current << " -> " << c.location;
        if (!c.url.empty())
            EXPECT_EQ(target.url, c.url) << c.current << " -> " << c.location;
    }
}

}  // namespace
}  // namespace ardenfell::upload
