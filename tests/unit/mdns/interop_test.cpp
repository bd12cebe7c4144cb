// The daemon against an independent responder (multicast-dns from npm) inside a private network namespace.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <thread>

#include "browse_events.hpp"
#include "mdns/daemon.hpp"
#include "netns.hpp"
#include "peer_process.hpp"

using namespace ardenfell::mdns;
using namespace ardenfell::mdns::testing;
using namespace std::chrono_literals;

namespace {

const std::string sim_dir = ARDENFELL_SIM_DIR;
const std::string responder = sim_dir + "/mdns-peer/responder.js";

// The responder publishes two services with IPv6 on; Dev One has three addresses and TXT with a
// bare key and an empty value.
const char* device_config = R"({"ipv6":true,"services":[
  {"instance":"Dev One","type":"_ardtest._tcp.local","host":"dev1.local","port":8080,
   "txt":["model=A 1","flag","empty="],"addresses":["127.0.0.2","127.0.0.3","fd00::2"]},
  {"instance":"Dev Two","type":"_ardtest._tcp.local","host":"dev2.local","port":9090,
   "txt":["model=B"],"addresses":["127.0.0.3"]}]})";

class Interop : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(sim_dir + "/node_modules/multicast-dns")) {
            GTEST_SKIP() << "npm packages of tests/sim are not installed";
        }
        // An empty name means no namespace could be made here.
        const std::string name = NetNamespace::create();
        if (name.empty()) {
            GTEST_SKIP() << "ip netns is not usable here (needs root)";
        }
        ns_ = std::make_unique<NetNamespace>(name);
        ASSERT_TRUE(ns_->entered());
    }
    void TearDown() override {
        // The responder is stopped before the namespace is released.
        peer_.reset();
        ns_.reset();
    }

    void start_peer(const std::string& config) {
        peer_ = std::make_unique<PeerProcess>(responder, config);
        // The responder prints "ready" once it is answering; ten seconds are allowed for that.
        ASSERT_TRUE(peer_->wait_for_line("ready", 10s)) << "the responder did not start";
    }

    std::unique_ptr<NetNamespace> ns_;
    std::unique_ptr<PeerProcess> peer_;
};

}  // namespace

TEST_F(Interop, ResolvesUpdatesAndRemovesAPeersServices) {
    start_peer(device_config);
    auto daemon = ServiceDaemon::create();
    ASSERT_TRUE(daemon) << daemon.message();
    auto events = (*daemon)->browse("_ardtest._tcp.local.");
    ASSERT_TRUE(events);

    std::map<std::string, ResolvedService> seen;
    // The two services can resolve in either order; keying by full name lets a repeated resolution
    // overwrite the earlier one.
    while (seen.size() < 2) {
        auto resolved = wait_for<ServiceResolvedEvent>(*events, "", 10s);
        ASSERT_TRUE(resolved) << "only " << seen.size() << " services resolved";
        seen[resolved->service.full_name] = resolved->service;
    }
    const auto& one = seen.at("Dev One._ardtest._tcp.local.");
    EXPECT_EQ(one.host_name, "dev1.local.");
    EXPECT_EQ(one.port, 8080);
    // texts sorts the addresses, so the order the responder sends them in does not matter.
    EXPECT_EQ(texts(one), (std::vector<std::string>{"127.0.0.2", "127.0.0.3", "fd00::2"}));
    EXPECT_EQ(one.txt, (std::vector<TxtProperty>{{"model", "A 1"}, {"flag", std::nullopt}, {"empty", ""}}));
    EXPECT_EQ(seen.at("Dev Two._ardtest._tcp.local.").port, 9090);

    peer_->command("txt 0 model=A 2");
    auto changed = wait_for<ServiceResolvedEvent>(*events, "Dev One._ardtest._tcp.local.", 5s);
    ASSERT_TRUE(changed);
    // The new text reaches the daemon as two strings split at the space, giving "model" with "A"
    // and a bare key "2".
    EXPECT_EQ(changed->service.txt, (std::vector<TxtProperty>{{"model", "A"}, {"2", std::nullopt}}));

    peer_->command("goodbye");
    std::set<std::string> removed;
    // Goodbye withdraws both services; the set lets a repeated removal of one name not count
    // twice.
    while (removed.size() < 2) {
        auto gone = wait_for<ServiceRemoved>(*events, "", 5s);
        ASSERT_TRUE(gone);
        removed.insert(gone->full_name);
    }
    auto status = (*daemon)->shutdown();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->receive(), DaemonStatus::Shutdown);
}

TEST_F(Interop, KilledResponderIsRemovedWhenItsRecordsExpire) {
    start_peer(R"({"ttl":{"srv":10,"addr":10,"txt":10,"ptr":10},"services":[
      {"instance":"Short","type":"_ardtest._tcp.local","host":"short.local","port":1,"addresses":["127.0.0.2"]}]})");
    auto daemon = ServiceDaemon::create();
    ASSERT_TRUE(daemon) << daemon.message();
    auto events = (*daemon)->browse("_ardtest._tcp.local.");
    ASSERT_TRUE(events);
    ASSERT_TRUE(wait_for<ServiceResolvedEvent>(*events, "Short._ardtest._tcp.local.", 10s));
    // Alive, it must stay listed across several refreshes of its 10 s records.
    EXPECT_FALSE(wait_for<ServiceRemoved>(*events, "", 25s));
    const auto killed = std::chrono::steady_clock::now();
    // SIGKILL leaves no chance to send a goodbye, so removal can only come from the records
    // expiring.
    peer_->kill_now(SIGKILL);
    auto gone = wait_for<ServiceRemoved>(*events, "Short._ardtest._tcp.local.", 15s);
    ASSERT_TRUE(gone);
    // Removal is due once the 10 s records run out; one second beyond that is allowed.
    EXPECT_LE(std::chrono::steady_clock::now() - killed, 11s);
}

TEST_F(Interop, ShutdownEndsEveryBrowseChannel) {
    start_peer(device_config);
    auto daemon = ServiceDaemon::create();
    ASSERT_TRUE(daemon) << daemon.message();
    auto first = (*daemon)->browse("_ardtest._tcp.local.");
    auto second = (*daemon)->browse("_other._udp.local.");
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(wait_for<ServiceResolvedEvent>(*first, "", 10s));
    auto status = (*daemon)->shutdown();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->receive(), DaemonStatus::Shutdown);
    EXPECT_EQ(status->receive(), std::nullopt);
    // Both channels end, including the one whose type was never answered.
    for (auto* events : {&*first, &*second}) {
        int left = 0;
        while (events->receive()) {
            ++left;  // what was already queued is still delivered, then the channel ends
        }
        EXPECT_TRUE(events->is_closed());
    }
    // A second shutdown is refused.
    EXPECT_FALSE((*daemon)->shutdown());
}
