// The querier on a link where anyone may send anything: TTLs from the whole 32-bit range, records that leave
// and come back in any order, and floods that would crowd out the devices a browse is for.
#include <gtest/gtest.h>

#include "browse_events.hpp"
#include "sim_network.hpp"

using namespace ardenfell::mdns;
using namespace ardenfell::mdns::testing;

namespace {

constexpr std::string_view kType = "_x._tcp.local.";
constexpr std::string_view kDev = "Dev One._x._tcp.local.";

std::vector<ResourceRecord> device(std::uint32_t ttl, std::string_view instance = kDev,
                                   std::string_view host = "dev1.local.",
                                   std::string_view address = "127.0.0.2") {
    return {ptr(kType, instance, ttl), srv(instance, host, 8080, ttl), txt(instance, {"a=1"}, ttl),
            addr(host, address, ttl)};
}

ScopedAddress sender(std::string_view text) {
    return {boost::asio::ip::make_address(std::string(text)), 0};
}

// Question entries (not messages) sent in [from, to).
std::size_t questions_between(const SimNetwork& net, TimePoint from, TimePoint to) {
    std::size_t n = 0;
    for (const auto& s : net.sent) {
        if (s.at >= from && s.at < to) {
            n += s.message.questions.size();
        }
    }
    return n;
}

struct Net : SimNetwork {
    Net() { add_interface(1); }
    explicit Net(QuerierOptions options) : SimNetwork(options) { add_interface(1); }
    std::vector<ResolvedService> resolved() const {
        std::vector<ResolvedService> out;
        for (auto& [at, e] : events_of<ServiceResolvedEvent>()) {
            out.push_back(e.service);
        }
        return out;
    }
    std::size_t removals() const { return events_of<ServiceRemoved>().size(); }
};

}  // namespace

// Every TTL a sender can write: the top bit makes it a goodbye, the rest are bounded so that the refresh
// schedule stays the normal one and a device that falls silent still goes in the end.
TEST(QuerierTtl, EveryTtlGivesTheNormalScheduleAndAnEnd) {
    struct Case {
        std::uint32_t ttl;
        bool listed;
    };
    for (const Case c : {Case{4500, true}, Case{200'000'000, true}, Case{0x7fffffff, true},
                         Case{0x80000000, false}, Case{0xffffffff, false}}) {
        SCOPED_TRACE(c.ttl);
        Net net;
        net.records = device(c.ttl);
        net.browse(kType);
        net.run_for(60s);
        EXPECT_EQ(net.resolved().size(), c.listed ? 1u : 0u);
        // Only the browse question at 0, 1, 3, 7, 15 and 31 s: nothing is due for refresh within a minute.
        EXPECT_EQ(net.sent.size(), 6u);
        if (!c.listed) {
            EXPECT_EQ(net.querier.cache_size(), 0u);
            continue;
        }
        // Silent from now on (its last answer came in the first minute): asked for again before the bounded
        // TTL runs out, then removed.
        net.responder_alive = false;
        net.run_for(2h);
        auto removed = net.events_of<ServiceRemoved>();
        ASSERT_EQ(removed.size(), 1u);
        EXPECT_GE(removed[0].first - net.start, 4500s);
        EXPECT_LE(removed[0].first - net.start, 4560s);
        EXPECT_LT(net.sent.size(), 40u);
    }
}

TEST(QuerierTtl, TopBitTtlActsAsAGoodbye) {
    Net net;
    net.records = device(4500);
    net.browse(kType);
    net.run_for(5s);
    ASSERT_EQ(net.resolved().size(), 1u);
    const TimePoint bye = net.now;
    net.announce({ptr(kType, kDev, 0xffffffff)});
    net.run_for(5s);
    auto removed = net.events_of<ServiceRemoved>();
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].first - bye, 1s);
}

// The host index must follow the service whichever of its records change: a PTR that comes back while its
// SRV is still cached, and an address revived within the second after a flush.
TEST(QuerierHosts, PtrReturningWithinTheSrvLifetimeFollowsTheMovedAddress) {
    for (const bool same_packet : {true, false}) {
        SCOPED_TRACE(same_packet ? "PTR and address in one packet" : "address a second after the PTR");
        Net net;
        net.records = device(120);
        net.browse(kType);
        net.run_for(5s);
        // The device leaves and comes back with another address while its SRV is still cached; it answers
        // no questions meanwhile, so only the announcements below reach the querier.
        net.responder_alive = false;
        net.announce({ptr(kType, kDev, 0)});
        net.run_for(2s);
        ASSERT_EQ(net.removals(), 1u);

        if (same_packet) {
            net.announce({ptr(kType, kDev), addr("dev1.local.", "127.0.0.9")});
        } else {
            net.announce({ptr(kType, kDev)});
            net.announce({addr("dev1.local.", "127.0.0.9")}, 1, 1s);
        }
        net.run_for(3s);
        ASSERT_FALSE(net.resolved().empty());
        EXPECT_EQ(texts(net.resolved().back()), std::vector<std::string>{"127.0.0.9"});
        // Still followed afterwards: refreshed, not expired.
        net.records = {ptr(kType, kDev), srv(kDev, "dev1.local.", 8080), txt(kDev, {"a=1"}),
                       addr("dev1.local.", "127.0.0.9")};
        net.responder_alive = true;
        net.run_for(300s);
        EXPECT_EQ(net.removals(), 1u);
        EXPECT_EQ(texts(net.resolved().back()), std::vector<std::string>{"127.0.0.9"});
    }
}

TEST(QuerierHosts, AddressFlushedAndAnnouncedAgainWithinASecondIsReported) {
    Net net;
    net.records = device(120);
    net.browse(kType);
    net.run_for(5s);
    net.announce({addr("dev1.local.", "127.0.0.9")});
    net.run_for(500ms);
    ASSERT_EQ(texts(net.resolved().back()), std::vector<std::string>{"127.0.0.9"});
    net.announce({addr("dev1.local.", "127.0.0.2")});
    net.run_for(200ms);
    // Both are current now: the newer one is too young to be flushed by the older one's return.
    EXPECT_EQ(texts(net.resolved().back()), (std::vector<std::string>{"127.0.0.2", "127.0.0.9"}));
    EXPECT_EQ(net.removals(), 0u);
}

namespace {

// 10,000 PTR records for instances that never resolve, with the largest TTL that is not a goodbye, 20 to a
// packet, from one sender or from a different sender for each packet.
void flood(SimNetwork& net, bool many_senders) {
    for (int packet = 0; packet < 500; ++packet) {
        std::vector<ResourceRecord> records;
        for (int i = 0; i < 20; ++i) {
            records.push_back(
                ptr(kType, "Junk " + std::to_string(packet * 20 + i) + "._x._tcp.local.", 0x7fffffff));
        }
        const auto from =
            many_senders
                ? sender("10.1." + std::to_string(packet / 250) + "." + std::to_string(packet % 250 + 1))
                : sender("10.0.0.66");
        net.announce(std::move(records), 1, std::chrono::milliseconds(packet), from);
    }
}

}  // namespace

TEST(QuerierFlood, DevicesAreListedDuringAndAfterAFloodAndQuestionsStayFew) {
    for (const bool many_senders : {false, true}) {
        SCOPED_TRACE(many_senders ? "many senders" : "one sender");
        Net net;
        net.records = device(120);
        auto late = device(120, "Late._x._tcp.local.", "late.local.", "127.0.0.3");
        net.browse(kType);
        net.run_for(2s);
        ASSERT_EQ(net.resolved().size(), 1u);

        const TimePoint flood_at = net.now;
        flood(net, many_senders);
        net.run_for(1s);
        // A device announced right after the flood is listed at once.
        const TimePoint announced = net.now;
        net.announce(late, 1, 0s, sender("192.0.2.3"));
        net.run_for(1s);
        auto resolved = net.resolved();
        ASSERT_EQ(resolved.size(), 2u);
        EXPECT_EQ(resolved[1].full_name, "Late._x._tcp.local.");
        EXPECT_LE(net.events_of<ServiceResolvedEvent>()[1].first - announced, 100ms);

        net.run_for(10s);
        // One sender holds half of the cache at most; many fill it, and the oldest unrelated records give
        // way.
        EXPECT_LE(net.querier.cache_size(), many_senders ? 10000u : 5000u + 8u);
        // 10,000 instances that never resolve: their SRV and TXT are asked for, but at a bounded rate.
        EXPECT_LE(questions_between(net, flood_at, flood_at + 12s), 1600u);
        // The listed device survives the flood: its records are kept and refreshed.
        net.records.insert(net.records.end(), late.begin(), late.end());
        net.run_for(300s);
        EXPECT_EQ(net.removals(), 0u);
    }
}

TEST(QuerierFlood, OneNameHoldsOnlyAFewRecords) {
    Net net;
    net.records = device(120);
    net.browse(kType);
    net.run_for(2s);
    for (int packet = 0; packet < 20; ++packet) {
        std::vector<ResourceRecord> addresses;
        for (int i = 0; i < 100; ++i) {
            addresses.push_back(without_flush(
                addr("dev1.local.", "10.2." + std::to_string(packet) + "." + std::to_string(i + 1))));
        }
        net.announce(std::move(addresses));
    }
    net.run_for(1s);
    EXPECT_LE(net.querier.cache_size(), 3u + 32u);
    ASSERT_FALSE(net.resolved().empty());
    EXPECT_LE(net.resolved().back().addresses.size(), 32u);
}

namespace {

// One service of a flood that resolves: PTR, SRV, TXT and A, all with TTL 4500.
void add_flood_service(std::vector<ResourceRecord>& records, int n) {
    const std::string instance = "Flood " + std::to_string(n) + "._x._tcp.local.";
    const std::string host = "flood-" + std::to_string(n) + ".local.";
    const std::string address = "10.3." + std::to_string(n / 250 % 250) + "." + std::to_string(n % 250 + 1);
    for (auto r : {ptr(kType, instance, 4500), srv(instance, host, 80, 4500),
                   txt(instance, {"serial=F-" + std::to_string(n)}, 4500), addr(host, address, 4500)}) {
        records.push_back(std::move(r));
    }
}

std::optional<TimePoint> first_resolved(const Net& net, std::string_view full_name) {
    for (const auto& [at, e] : net.events_of<ServiceResolvedEvent>()) {
        if (e.service.full_name == full_name) {
            return at;
        }
    }
    return std::nullopt;
}

std::size_t removals_of(const Net& net, std::string_view full_name) {
    std::size_t n = 0;
    for (const auto& [at, e] : net.events_of<ServiceRemoved>()) {
        n += e.full_name == full_name;
    }
    return n;
}

}  // namespace

// Services that resolve fill the whole cache: 4,000 a second for 15 s, one to a message, from eight senders
// in turn. A device that starts after the first 20,000 (announcing itself twice, a second apart) is listed at
// once while the flood goes on, the device listed before the flood stays, and the cache keeps its bound.
TEST(QuerierFlood, ServicesThatResolveFromEightSendersLeaveRoomForADeviceThatStartsLater) {
    Net net;
    net.records = device(120);
    net.browse(kType);
    net.run_for(2s);
    ASSERT_EQ(net.resolved().size(), 1u);

    const auto late = device(4500, "Late._x._tcp.local.", "late.local.", "127.0.0.3");
    const TimePoint flood_at = net.now;
    std::optional<TimePoint> started;
    std::size_t largest_cache = 0;
    for (int ms = 0, n = 0; ms < 15000; ++ms) {
        for (int i = 0; i < 4; ++i, ++n) {
            std::vector<ResourceRecord> records;
            add_flood_service(records, n);
            net.announce(std::move(records), 1, 0s, sender("10.9.0." + std::to_string(n % 8 + 1)));
        }
        if (n == 20000 || (started && net.now == *started + 1s)) {
            started = started.value_or(net.now);
            net.announce(late, 1, 0s, sender("192.0.2.3"));
        }
        net.run_for(1ms);
        largest_cache = std::max(largest_cache, net.querier.cache_size());
    }
    ASSERT_TRUE(started);
    const auto listed = first_resolved(net, "Late._x._tcp.local.");
    ASSERT_TRUE(listed) << "not listed within 10 s of its start";
    EXPECT_LE(*listed - *started, 100ms);
    EXPECT_LE(largest_cache, 10000u);
    // Once the flood has filled the cache it is refused, rather than turning over what the browse reports:
    // only the services whose records made room for the late device are gone.
    EXPECT_LE(net.removals(), 4u);
    // What evicted services lack is asked for within the question budget.
    EXPECT_LE(questions_between(net, flood_at, net.now), 400u + 16u * 100u);
    EXPECT_EQ(removals_of(net, kDev), 0u);
    EXPECT_EQ(removals_of(net, "Late._x._tcp.local."), 0u);

    // After the flood both stay listed, refreshed as usual.
    net.records.insert(net.records.end(), late.begin(), late.end());
    net.run_for(300s);
    EXPECT_EQ(removals_of(net, kDev), 0u);
    EXPECT_EQ(removals_of(net, "Late._x._tcp.local."), 0u);
}

// A flood spread over many senders, each holding no more than a device does: the device listed before it is
// not evicted for their sake.
TEST(QuerierFlood, AListedDeviceIsNotEvictedForSendersOfItsOwnSize) {
    QuerierOptions options;
    options.max_records = 400;
    Net net(options);
    net.records = device(4500);
    net.browse(kType);
    net.run_for(2s);
    ASSERT_EQ(net.resolved().size(), 1u);
    for (int n = 0; n < 300; ++n) {
        std::vector<ResourceRecord> records;
        add_flood_service(records, n);
        net.announce(std::move(records), 1, std::chrono::milliseconds(n),
                     sender("10.8." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1)));
    }
    net.run_for(2s);
    EXPECT_EQ(net.querier.cache_size(), 400u);
    EXPECT_EQ(removals_of(net, kDev), 0u);
}
