// The daemon against avahi-daemon, a responder nobody here wrote: avahi publishes `_mrwconnect._tcp` services
// in one network namespace, our daemon browses in another, and a veth pair joins them
// (tests/sim/veth-pair.sh, tests/sim/avahi-peer.sh). Resolution, TXT with bare and empty values, IPv6
// link-local scope, goodbye, an address change, and a responder killed without a goodbye. Skips itself where
// root or avahi is missing.
#include <gtest/gtest.h>
#include <net/if.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "browse_events.hpp"
#include "mdns/daemon.hpp"
#include "netns.hpp"

using namespace ardenfell::mdns;
using namespace ardenfell::mdns::testing;
using namespace std::chrono_literals;

namespace {

const std::string sim_dir = ARDENFELL_SIM_DIR;
constexpr const char* kType = "_mrwconnect._tcp.local.";

bool run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// The first line a command prints.
std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[256];
        if (std::fgets(line, sizeof line, pipe)) {
            out = line;
        }
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// The IPv4 addresses of a service, and its link-local IPv6 addresses with their scope.
std::vector<std::string> v4(const ResolvedService& s) {
    std::vector<std::string> out;
    for (const auto& a : texts(s)) {
        if (a.find(':') == std::string::npos) {
            out.push_back(a);
        }
    }
    return out;
}

class AvahiInterop : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root for network namespaces";
        }
        if (!run("command -v avahi-daemon avahi-publish dbus-daemon >/dev/null 2>&1")) {
            GTEST_SKIP() << "avahi-daemon, avahi-utils or dbus is not installed";
        }
        std::random_device random;
        const std::string base =
            "avahi-" + std::to_string(getpid()) + "-" + std::to_string(random() % 100000);
        ours_ = base + "-a";
        theirs_ = base + "-b";
        ASSERT_TRUE(run(sim_dir + "/veth-pair.sh create " + ours_ + " " + theirs_ + " 10.19.2"));
        // One address on the peer's side, so an address change is one address for another.
        ASSERT_TRUE(run("ip -n " + theirs_ + " addr flush dev vb scope global && ip -n " + theirs_ +
                        " addr add 10.19.2.2/24 dev vb"));
        dir_ = (std::filesystem::temp_directory_path() / (base + "-avahi")).string();
        ASSERT_TRUE(run(sim_dir + "/avahi-peer.sh start " + dir_ + " " + theirs_ + " vb"));
        ns_ = std::make_unique<NetNamespace>(ours_);
        ASSERT_TRUE(ns_->entered());
        auto daemon = ServiceDaemon::create();
        ASSERT_TRUE(daemon) << daemon.message();
        daemon_ = *daemon;
        auto events = daemon_->browse(kType);
        ASSERT_TRUE(events);
        events_.emplace(std::move(*events));
    }

    void TearDown() override {
        if (daemon_) {
            if (auto status = daemon_->shutdown()) {
                while (status->receive()) {
                }
            }
        }
        events_.reset();
        daemon_.reset();
        ns_.reset();  // leaves our namespace and deletes it
        if (!dir_.empty()) {
            run(sim_dir + "/avahi-peer.sh stop " + dir_);
            std::filesystem::remove_all(dir_);
        }
        if (!theirs_.empty()) {
            run(sim_dir + "/veth-pair.sh destroy " + ours_ + " " + theirs_);
        }
    }

    // Publishes a service through avahi; gives the pid of its avahi-publish.
    std::string publish(const std::string& name, int port, const std::string& txt) {
        return output_of(sim_dir + "/avahi-peer.sh publish " + dir_ + " " + quoted(name) +
                         " _mrwconnect._tcp " + std::to_string(port) + " " + txt);
    }

    std::optional<ResolvedService> resolved(const std::string& instance, std::chrono::milliseconds timeout,
                                            std::vector<ServiceEvent>* seen = nullptr) {
        auto event = wait_for<ServiceResolvedEvent>(*events_, instance + "." + kType, timeout, seen);
        if (!event) {
            return std::nullopt;
        }
        return event->service;
    }

    std::string ours_, theirs_, dir_;
    std::unique_ptr<NetNamespace> ns_;
    std::shared_ptr<ServiceDaemon> daemon_;
    std::optional<Receiver<ServiceEvent>> events_;
};

bool removed(const std::vector<ServiceEvent>& seen, const std::string& full_name) {
    return std::any_of(seen.begin(), seen.end(), [&](const ServiceEvent& e) {
        auto* gone = std::get_if<ServiceRemoved>(&e);
        return gone && gone->full_name == full_name;
    });
}

}  // namespace

TEST_F(AvahiInterop, ResolvesTxtGoodbyeAndAddressChange) {
    ASSERT_FALSE(publish("Amp One", 8080, "serial=A-1 flag empty= model_id=7").empty());
    const std::string two = publish("Amp Two", 8081, "serial=B-2");
    ASSERT_FALSE(two.empty());

    std::vector<ServiceEvent> seen;
    // The host's A and AAAA answers may come apart: the service is reported again when the second one adds
    // its address.
    std::optional<ResolvedService> one;
    while (auto next = resolved("Amp One", 15s, &seen)) {
        one = next;
        if (!v4(*one).empty()) {
            break;
        }
    }
    ASSERT_TRUE(one) << "Amp One was not resolved";
    EXPECT_EQ(one->host_name, "avahi-peer.local.");
    EXPECT_EQ(one->port, 8080);
    EXPECT_EQ(v4(*one), std::vector<std::string>{"10.19.2.2"});
    // avahi's link-local address carries the index of the interface it came in on.
    const std::string scope = "%" + std::to_string(if_nametoindex("va"));
    for (const auto& a : texts(*one)) {
        if (a.starts_with("fe80:")) {
            EXPECT_TRUE(a.ends_with(scope)) << a;
        }
    }
    EXPECT_EQ(one->txt, (std::vector<TxtProperty>{
                            {"serial", "A-1"}, {"flag", std::nullopt}, {"empty", ""}, {"model_id", "7"}}));
    ASSERT_TRUE(resolved("Amp Two", 10s, &seen) || std::any_of(seen.begin(), seen.end(), [](const auto& e) {
                    auto* r = std::get_if<ServiceResolvedEvent>(&e);
                    return r && r->service.full_name == std::string("Amp Two.") + kType;
                }));

    // A withdrawn service: avahi sends its goodbye.
    ASSERT_TRUE(run("kill " + two));
    auto gone = wait_for<ServiceRemoved>(*events_, std::string("Amp Two.") + kType, 5s, &seen);
    ASSERT_TRUE(gone) << "no removal after avahi's goodbye";

    // The host moves to another address, as on a new lease: avahi withdraws the old address and announces the
    // new one. (Removing the first address of a subnet takes the others with it, so the old one goes first.)
    ASSERT_TRUE(run("ip -n " + theirs_ + " addr del 10.19.2.2/24 dev vb && ip -n " + theirs_ +
                    " addr add 10.19.2.3/24 dev vb"));
    std::optional<ResolvedService> moved;
    while (auto again = resolved("Amp One", 10s, &seen)) {
        if (v4(*again) == std::vector<std::string>{"10.19.2.3"}) {
            moved = again;
            break;
        }
    }
    ASSERT_TRUE(moved) << "the new address was not reported";
    EXPECT_EQ(moved->txt, one->txt);
    EXPECT_FALSE(removed(seen, std::string("Amp One.") + kType));
}

TEST_F(AvahiInterop, ResponderKilledWithoutGoodbyeIsRemovedWhenItsRecordsExpire) {
    ASSERT_FALSE(publish("Amp Gone", 8080, "serial=G-1").empty());
    ASSERT_TRUE(resolved("Amp Gone", 15s)) << "Amp Gone was not resolved";
    const auto killed = std::chrono::steady_clock::now();
    ASSERT_TRUE(run("kill -9 $(cat " + dir_ + "/avahi.pid)"));
    // Its SRV and address records live 120 s: asked for again in their last fifth, then gone.
    auto gone = wait_for<ServiceRemoved>(*events_, std::string("Amp Gone.") + kType, 130s);
    ASSERT_TRUE(gone) << "the service was not removed when its records expired";
    const auto after = std::chrono::steady_clock::now() - killed;
    EXPECT_GE(after, 100s);
    EXPECT_LE(after, 125s);
}
