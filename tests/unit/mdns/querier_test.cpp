/*
 * Drives the Querier through SimNetwork, a simulated clock and link with a scripted responder, and
 * checks the timestamped events it reports. Each test sets the records the responder answers with,
 * starts a browse, advances time, and may inject announcements on an interface. The events it
 * checks are found, resolved and removed services and search starts. The tests cover the browse
 * question schedule, refreshing records before their TTL ends, goodbyes, cache flushes, several
 * interfaces, cache and TTL limits, service-type checks, subtypes and fast TXT changes.
 */
#include <gtest/gtest.h>

#include "browse_events.hpp"
#include "sim_network.hpp"

using namespace ardenfell::mdns;
using namespace ardenfell::mdns::testing;

namespace {

constexpr std::string_view kType = "_x._tcp.local.";
constexpr std::string_view kDev = "Dev One._x._tcp.local.";

std::vector<ResourceRecord> device(std::string_view instance = kDev, std::string_view host = "dev1.local.",
                                   std::string_view address = "127.0.0.2") {
    // The four records of one service in the order PTR, SRV, TXT, address. Tests index into this
    // order, so records[2] is the TXT.
    return {ptr(kType, instance), srv(instance, host, 8080), txt(instance, {"a=1", "flag"}),
            addr(host, address)};
}

struct QuerierTest : ::testing::Test {
    SimNetwork net;
    // Every test in the fixture works on interface 7, which is why announcements pass 7 and
    // link-local addresses end in %7.
    void SetUp() override { net.add_interface(7); }
    // The records are set before browse() is called, so the responder can answer the very first
    // question.
    void start(std::vector<ResourceRecord> records) {
        net.records = std::move(records);
        net.browse(kType);
    }
    std::size_t removals() const { return net.events_of<ServiceRemoved>().size(); }
    std::vector<ResolvedService> resolved() const {
        std::vector<ResolvedService> out;
        for (auto& [at, e] : net.events_of<ServiceResolvedEvent>()) {
            out.push_back(e.service);
        }
        return out;
    }
};

}  // namespace

TEST_F(QuerierTest, ResolvesWithHostPortAddressesAndTxt) {
    auto records = device();
    records.push_back(addr("dev1.local.", "fe80::1"));
    records.push_back(addr("dev1.local.", "2001:db8::1"));
    start(records);
    net.run_for(2s);
    ASSERT_EQ(net.events_of<ServiceFound>().size(), 1u);
    auto services = resolved();
    ASSERT_EQ(services.size(), 1u);
    const auto& s = services[0];
    EXPECT_EQ(s.service_type, "_x._tcp.local.");
    EXPECT_EQ(s.full_name, "Dev One._x._tcp.local.");
    EXPECT_EQ(s.host_name, "dev1.local.");
    EXPECT_EQ(s.port, 8080);
    // Link-local v6 carries the arrival interface; global addresses carry none.
    EXPECT_EQ(texts(s), (std::vector<std::string>{"127.0.0.2", "2001:db8::1", "fe80::1%7"}));
    EXPECT_EQ(s.txt, (std::vector<TxtProperty>{{"a", "1"}, {"flag", std::nullopt}}));
    // The debug form of a resolved event quotes the full instance name.
    EXPECT_NE(debug_form(ServiceResolvedEvent{s}).find("\"Dev One._x._tcp.local.\""), std::string::npos);

    // A changed TXT gives exactly one more resolved event.
    net.announce({txt(kDev, {"a=2"})}, 7);
    net.run_for(5s);
    // Only one extra resolved event may appear within the 5 s after the TXT change, with no
    // removal.
    ASSERT_EQ(resolved().size(), 2u);
    EXPECT_EQ(resolved()[1].txt, (std::vector<TxtProperty>{{"a", "2"}}));
    EXPECT_EQ(removals(), 0u);
}

TEST_F(QuerierTest, BrowseQuestionScheduleDoublesUpToAnHour) {
    net.browse(kType);
    net.run_for(5h);
    auto started = net.events_of<SearchStarted>();
    ASSERT_GE(started.size(), 10u);
    std::vector<double> offsets;
    for (std::size_t i = 0; i < 6; ++i) {
        offsets.push_back(seconds(started[i].first - net.start));
    }
    // The gap between browse questions doubles, starting at 1 s: 0, +1, +2, +4, +8, +16.
    EXPECT_EQ(offsets, (std::vector<double>{0, 1, 3, 7, 15, 31}));
    EXPECT_EQ(started[0].second.text, "_x._tcp.local. on 1 interface");
    for (std::size_t i = 1; i < started.size(); ++i) {
        EXPECT_LE(started[i].first - started[i - 1].first, 3600s);
    }
    // Over five hours the doubling reaches the cap, so the last gap is exactly 3600 s.
    EXPECT_EQ(started.back().first - started[started.size() - 2].first, 3600s);
    // Each SearchStarted event matches one PTR question on the wire.
    EXPECT_EQ(net.asked(kType, dns_type::kPtr).size(), started.size());
    for (const auto& s : net.sent) {
        for (const auto& q : s.message.questions) {
            EXPECT_FALSE(q.unicast_response);
        }
    }
}

// SRV and A with TTL 120 outlive the gaps between browse questions only through refresh.
TEST_F(QuerierTest, RefreshesBeforeExpiryForTenMinutes) {
    start(device());
    net.run_for(600s);
    EXPECT_EQ(removals(), 0u);
    EXPECT_EQ(resolved().size(), 1u);
    for (auto [n, t] :
         {std::pair{kDev, dns_type::kSrv}, std::pair{std::string_view("dev1.local."), dns_type::kA}}) {
        auto times = net.asked(n, t);
        ASSERT_GE(times.size(), 5u) << n;
        // Each question falls in the 80-82 % window after the answer to the previous one (20 ms later).
        TimePoint answered = net.start + 20ms;
        for (auto at : times) {
            // For TTL 120 s, 80 % is 96 s and 82 % is 98.4 s.
            EXPECT_GE(at - answered, 96s) << n;
            EXPECT_LE(at - answered, 98400ms) << n;
            answered = at + 20ms;
        }
    }
    // The TXT (4500 s) is not asked again within ten minutes; the questions went out in few messages.
    EXPECT_TRUE(net.asked(kDev, dns_type::kTxt).empty());
}

TEST_F(QuerierTest, SilentDeviceIsAskedFourTimesThenRemovedOnExpiry) {
    start(device());
    net.run_for(10s);
    net.responder_alive = false;
    const TimePoint answered = net.start + 20ms;
    net.run_for(200s);
    auto times = net.asked(kDev, dns_type::kSrv);
    // After the expiry the service is still listed by its PTR, so the SRV is asked for again, less often.
    std::erase_if(times, [&](TimePoint t) { return t - answered >= 120s; });
    ASSERT_EQ(times.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        // For i = 0 to 3, the windows start at 80, 85, 90 and 95 % of 120 s, which is 96, 102, 108
        // and 114 s. Each window is 2 % wide, which is 2.4 s.
        const auto low = 120s * (80 + 5 * i) / 100;
        EXPECT_GE(times[i] - answered, low);
        EXPECT_LE(times[i] - answered, low + 2400ms);
    }
    auto removed = net.events_of<ServiceRemoved>();
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].second.full_name, "Dev One._x._tcp.local.");
    // The removal comes exactly at the TTL, counted from the answer at start + 20 ms.
    EXPECT_EQ(removed[0].first - answered, 120s);
}

TEST_F(QuerierTest, GoodbyeRemovesOneSecondLater) {
    start(device());
    net.run_for(5s);
    const TimePoint bye = net.now;
    // A TTL of 0 is a goodbye. The checks at 900 ms (no removal) and 1100 ms (one removal) bracket
    // the one-second delay.
    net.announce({with_ttl(ptr(kType, kDev), 0)}, 7);
    net.run_for(900ms);
    EXPECT_EQ(removals(), 0u);
    net.run_for(200ms);
    auto removed = net.events_of<ServiceRemoved>();
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].first - bye, 1s);
}

TEST_F(QuerierTest, GoodbyeFollowedByAnnouncementWithinASecondIsNoRemoval) {
    start(device());
    net.run_for(5s);
    net.announce({with_ttl(ptr(kType, kDev), 0), with_ttl(srv(kDev, "dev1.local.", 8080), 0)}, 7);
    // The full announcement arrives 500 ms after the goodbyes, inside the one-second delay, so the
    // pending removal is cancelled.
    net.announce(device(), 7, 500ms);
    net.run_for(30s);
    EXPECT_EQ(removals(), 0u);
    EXPECT_EQ(resolved().size(), 1u);
}

TEST_F(QuerierTest, TwoGoodbyesInOnePacketRemoveBoth) {
    auto records = device();
    auto second = device("Dev Two._x._tcp.local.", "dev2.local.", "127.0.0.3");
    records.insert(records.end(), second.begin(), second.end());
    start(records);
    net.run_for(3s);
    ASSERT_EQ(resolved().size(), 2u);
    net.announce({with_ttl(ptr(kType, kDev), 0), with_ttl(ptr(kType, "Dev Two._x._tcp.local."), 0)}, 7);
    net.run_for(2s);
    EXPECT_EQ(removals(), 2u);
}

TEST_F(QuerierTest, AddressChangeFlushesTheOldOneAndReportsOnce) {
    start(device());
    net.run_for(5s);
    net.announce({addr("dev1.local.", "127.0.0.9")}, 7);
    net.run_for(10s);
    auto services = resolved();
    ASSERT_EQ(services.size(), 2u);
    EXPECT_EQ(texts(services[1]), std::vector<std::string>{"127.0.0.9"});
    EXPECT_EQ(removals(), 0u);
}

TEST_F(QuerierTest, SeveralAddressesInOneFlushPacketAreAllKept) {
    start(device());
    net.run_for(5s);
    // Both addresses arrive in the same packet, so neither flushes the other.
    net.announce({addr("dev1.local.", "127.0.0.8"), addr("dev1.local.", "127.0.0.9")}, 7);
    net.run_for(10s);
    ASSERT_EQ(resolved().size(), 2u);
    EXPECT_EQ(texts(resolved()[1]), (std::vector<std::string>{"127.0.0.8", "127.0.0.9"}));
}

TEST_F(QuerierTest, RetargetedSrvFollowsTheNewHostWithoutRemoval) {
    start(device());
    net.run_for(5s);
    net.records = {ptr(kType, kDev), srv(kDev, "dev2.local.", 8080), txt(kDev, {"a=1", "flag"}),
                   addr("dev2.local.", "127.0.0.5")};
    net.announce({srv(kDev, "dev2.local.", 8080), addr("dev2.local.", "127.0.0.5")}, 7);
    net.run_for(300s);
    EXPECT_EQ(removals(), 0u);
    ASSERT_EQ(resolved().size(), 2u);
    EXPECT_EQ(resolved()[1].host_name, "dev2.local.");
    EXPECT_EQ(texts(resolved()[1]), std::vector<std::string>{"127.0.0.5"});
}

TEST_F(QuerierTest, NamesMatchCaseInsensitively) {
    start({ptr(kType, "Foo._x._tcp.local."), srv("foo._X._TCP.LOCAL.", "dev1.local.", 80),
           addr("DEV1.local.", "127.0.0.2")});
    net.run_for(3s);
    ASSERT_EQ(resolved().size(), 1u);
    EXPECT_EQ(resolved()[0].full_name, "Foo._x._tcp.local.");
    EXPECT_EQ(net.events_of<ServiceFound>().size(), 1u);
}

TEST_F(QuerierTest, ResolvesFiftyPtrOnlyAnswersWithinTwoSeconds) {
    std::vector<ResourceRecord> records;
    for (int i = 0; i < 50; ++i) {
        const std::string instance = "Dev " + std::to_string(i) + "._x._tcp.local.";
        const std::string host = "dev" + std::to_string(i) + ".local.";
        auto r = device(instance, host, "127.0.1." + std::to_string(i));
        records.insert(records.end(), r.begin(), r.end());
    }
    // The responder answers the browse with PTR records only, so the querier must ask for the SRV,
    // TXT and address of all 50 services itself.
    net.ptr_only = true;
    start(records);
    net.run_for(2s);
    EXPECT_EQ(resolved().size(), 50u);
    // The questions for the missing records went out batched, not one message each.
    EXPECT_LT(net.sent.size(), 20u);
}

TEST_F(QuerierTest, SameAnswerOnTwoInterfacesIsOneService) {
    net.add_interface(8);
    net.browse(kType);
    net.run_for(100ms);
    net.announce(device(), 7);
    net.announce(device(), 8);
    net.run_for(3s);
    EXPECT_EQ(net.events_of<ServiceFound>().size(), 1u);
    EXPECT_EQ(resolved().size(), 1u);
    // A flush on interface 8 leaves interface 7's address alone.
    net.announce({addr("dev1.local.", "127.0.0.9")}, 8);
    net.run_for(3s);
    ASSERT_EQ(resolved().size(), 2u);
    EXPECT_EQ(texts(resolved()[1]), (std::vector<std::string>{"127.0.0.2", "127.0.0.9"}));
}

TEST_F(QuerierTest, NewInterfaceGetsAQuestionWithoutKnownAnswers) {
    start(device());
    net.run_for(10s);
    const std::size_t before = net.sent.size();
    net.add_interface(9);
    ASSERT_GT(net.sent.size(), before);
    const auto& first = net.sent[before];
    EXPECT_EQ(first.interface_index, 9u);
    ASSERT_EQ(first.message.questions.size(), 1u);
    // The first question on interface 9 carries no known answers, even though the PTR is already
    // cached from interface 7.
    EXPECT_TRUE(first.message.answers.empty());
    // The next scheduled question on the old interface lists the PTR it knows.
    net.run_for(6s);
    bool listed = false;
    for (std::size_t i = before; i < net.sent.size(); ++i) {
        if (net.sent[i].interface_index == 7 && !net.sent[i].message.answers.empty()) {
            listed = true;
        }
    }
    EXPECT_TRUE(listed);
}

TEST_F(QuerierTest, IgnoresRecordsNobodyAskedFor) {
    net.browse(kType);
    net.announce({srv("Other._y._tcp.local.", "h.local.", 1), addr("h.local.", "127.0.0.2"),
                  ptr("_y._tcp.local.", "Other._y._tcp.local."), txt("Stray._x._tcp.local.", {"a"})},
                 7);
    net.run_for(1s);
    // Records that do not answer the PTR browse, or that do not belong to a listed instance, are
    // not cached at all.
    EXPECT_EQ(net.querier.cache_size(), 0u);
    EXPECT_TRUE(net.events_of<ServiceFound>().empty());
}

TEST(QuerierLimits, CacheIsCapped) {
    QuerierOptions options;
    options.max_records = 100;
    SimNetwork net(options);
    net.add_interface(1);
    net.browse(kType);
    for (int batch = 0; batch < 10; ++batch) {
        std::vector<ResourceRecord> flood;
        for (int i = 0; i < 30; ++i) {
            flood.push_back(ptr(kType, "Flood " + std::to_string(batch * 30 + i) + "._x._tcp.local."));
        }
        // 10 packets of 30 PTR records make 300 records for a cache limited to 100.
        net.announce(flood, 1);
    }
    net.run_for(1s);
    EXPECT_EQ(net.querier.cache_size(), 100u);
}

TEST(QuerierLimits, TinyTtlsAreFloored) {
    SimNetwork net;
    net.add_interface(1);
    // Every record has a TTL of 1 s. Without the floor, the service would expire and be asked for
    // again many times a second.
    net.records = {with_ttl(ptr(kType, kDev), 1), with_ttl(srv(kDev, "dev1.local.", 1), 1),
                   with_ttl(txt(kDev, {}), 1), with_ttl(addr("dev1.local.", "127.0.0.2"), 1)};
    net.browse(kType);
    net.run_for(60s);
    // With a 10 s floor: 4 refreshes per record type every ~10 s plus the browse questions.
    EXPECT_LT(net.sent.size(), 60u);
    EXPECT_EQ(net.events_of<ServiceRemoved>().size(), 0u);
}

TEST(QuerierBrowse, RejectsMalformedServiceTypes) {
    // The bad inputs are: no trailing dot, a protocol other than _tcp or _udp, an empty service
    // label, a domain other than local., and an empty string.
    for (auto bad : {"_x._tcp.local", "_x._sctp.local.", "._tcp.local.", "_x._tcp.example.", ""}) {
        EXPECT_FALSE(Querier::check_service_type(bad)) << bad;
    }
    EXPECT_TRUE(Querier::check_service_type("_x._udp.local."));
    EXPECT_TRUE(Querier::check_service_type("_printer._sub._http._tcp.local."));
}

TEST(QuerierBrowse, SubtypeBrowseReportsTheParentType) {
    SimNetwork net;
    net.add_interface(1);
    // Only the PTR is filed under the subtype name. The SRV and address belong to the instance and
    // its host as usual.
    net.records = {ptr("_p._sub._x._tcp.local.", kDev), srv(kDev, "dev1.local.", 1),
                   addr("dev1.local.", "127.0.0.2")};
    net.browse("_p._sub._x._tcp.local.");
    net.run_for(2s);
    auto resolved = net.events_of<ServiceResolvedEvent>();
    ASSERT_EQ(resolved.size(), 1u);
    EXPECT_EQ(resolved[0].second.service.service_type, "_x._tcp.local.");
    EXPECT_EQ(resolved[0].second.service.sub_type, "_p._sub._x._tcp.local.");
}

namespace {

// The TXT of the latest resolved event, as one text ("a=1 b").
std::string last_txt(const SimNetwork& net) {
    // Walks the events from newest to oldest, so the first resolved event found is the latest. An
    // empty string means none was reported.
    for (auto e = net.events.rbegin(); e != net.events.rend(); ++e) {
        if (auto* resolved = std::get_if<ServiceResolvedEvent>(&e->event)) {
            std::string text;
            for (const auto& [key, value] : resolved->service.txt) {
                // A key with no value is shown bare, as in "flag". A key with a value is shown as
                // key=value.
                text += (text.empty() ? "" : " ") + key + (value ? "=" + *value : "");
            }
            return text;
        }
    }
    return {};
}

}  // namespace

// A device that changes its TXT record faster than the one-second grace of a cache flush: each change is
// listed as it arrives, and the last one announced is what stays listed once the flushed records have gone.
TEST(QuerierTxt, RapidChangesAreEachListedAndTheLastStays) {
    struct Case {
        int changes;
        Duration every;
    };
    // The first case is 150 changes 20 ms apart, 3 s in all. The second is 40,000 changes 500 µs
    // apart, 20 s in all, far more than the cache may hold.
    for (const Case c : {Case{150, 20ms}, Case{40000, 500us}}) {
        SCOPED_TRACE(c.changes);
        SimNetwork net;
        net.add_interface(1);
        net.records = device();
        net.browse(kType);
        net.run_for(2s);
        int stale = 0;
        for (int i = 1; i <= c.changes; ++i) {
            const std::string value = "v=" + std::to_string(i);
            net.records[2] = txt(kDev, {value});  // what the device answers from now on
            net.announce({net.records[2]});
            net.run_for(c.every);
            // Counts the steps after which the latest resolved event did not yet show the value
            // announced in that step.
            stale += last_txt(net) != value;
        }
        EXPECT_EQ(stale, 0);
        net.run_for(5s);
        EXPECT_EQ(last_txt(net), "v=" + std::to_string(c.changes));
        // Three records, plus no more than 32 for the one TXT name, however many versions arrived.
        EXPECT_LE(net.querier.cache_size(), 3u + 32u);
        EXPECT_TRUE(net.events_of<ServiceRemoved>().empty());
    }
}

// A full cache still takes a changed record from a sender that holds many services (a gateway, say): the
// record it flushes makes room for it.
TEST(QuerierTxt, AChangeReplacesWhatItFlushesInAFullCache) {
    QuerierOptions options;
    options.max_records = 100;
    SimNetwork net(options);
    net.add_interface(1);
    net.browse(kType);
    for (int i = 0; i < 25; ++i) {
        const std::string instance = "Dev " + std::to_string(i) + "._x._tcp.local.";
        // 25 devices of four records each fill the 100-record cache exactly.
        net.announce(device(instance, "dev" + std::to_string(i) + ".local.", "127.0.1." + std::to_string(i)));
    }
    net.run_for(2s);
    ASSERT_EQ(net.querier.cache_size(), 100u);
    // The changed TXT flushes Dev 7's old TXT, which frees the slot it takes, so the cache stays
    // at 100.
    net.announce({txt("Dev 7._x._tcp.local.", {"a=2"})});
    net.run_for(100ms);
    EXPECT_EQ(last_txt(net), "a=2");
    net.run_for(5s);
    EXPECT_EQ(last_txt(net), "a=2");
    EXPECT_EQ(net.querier.cache_size(), 100u);
    EXPECT_TRUE(net.events_of<ServiceRemoved>().empty());
}
