/*
 * Tests the bounded channel and the service daemon with no network. The channel tests check that a
 * full channel makes the sender wait rather than drop values, and that dropping the receiver
 * releases a waiting sender. The daemon tests swap in FakeTransport, whose Shared block is reached
 * by both the test and the daemon thread; inject posts serialized DNS responses onto the daemon's
 * io_context through it. That only works once start has stored the io_context, which receiving the
 * first SearchStarted event confirms.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include <boost/asio/post.hpp>

#include "mdns/daemon.hpp"
#include "sim_network.hpp"

using namespace ardenfell::mdns;
using namespace ardenfell::mdns::testing;

// Capacity 2 against 100 values makes the producer wait again and again; checking each value in
// order shows none were dropped or reordered.
TEST(Channel, SenderWaitsWhileFullAndNothingIsDropped) {
    auto [sender, receiver] = make_channel<int>(2);
    std::thread producer([s = std::move(sender)]() mutable {
        for (int i = 0; i < 100; ++i) {
            ASSERT_TRUE(s.send(i));
        }
    });
    for (int i = 0; i < 100; ++i) {
        auto v = receiver.receive();
        ASSERT_TRUE(v);
        EXPECT_EQ(*v, i);
    }
    producer.join();
    // The sender was moved into the producer's lambda and destroyed when that thread ended, so
    // once drained the channel reports its end.
    EXPECT_FALSE(receiver.receive());  // closed and drained
}

// The channel of capacity 1 is filled first, so send(2) must wait until the consumer thread
// destroys the moved receiver after 50 ms, and then it fails.
TEST(Channel, DroppedReceiverReleasesAWaitingSender) {
    auto [sender, receiver] = make_channel<int>(1);
    ASSERT_TRUE(sender.send(1));
    std::thread consumer_leaves([r = std::move(receiver)]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Receiver<int> gone = std::move(r);
    });
    EXPECT_FALSE(sender.send(2));
    consumer_leaves.join();
}

namespace {

// Hands packets from the test to the daemon thread.
class FakeTransport final : public Transport {
  public:
    // Owned jointly by the test and every transport the factory builds: start fills io and
    // on_packet, send counts into sent, and started is fulfilled once start has run (a second
    // start on the same Shared would throw from set_value).
    struct Shared {
        boost::asio::io_context* io = nullptr;
        PacketHandler on_packet;
        std::atomic<int> sent{0};
        std::promise<void> started;
    };
    explicit FakeTransport(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    ardenfell::Result<void> start(boost::asio::io_context& io, PacketHandler on_packet,
                                  InterfacesHandler on_interfaces) override {
        shared_->io = &io;
        shared_->on_packet = std::move(on_packet);
        // One interface is reported, which is why SearchStarted reads "on 1 interface".
        on_interfaces({Interface{1, "fake0"}}, {});
        shared_->started.set_value();
        return {};
    }
    void send(std::span<const std::uint8_t>, std::uint32_t) override { ++shared_->sent; }
    std::vector<Interface> interfaces() const override { return {Interface{1, "fake0"}}; }
    void stop() override {}

  private:
    std::shared_ptr<Shared> shared_;
};

// Serializes on the test thread, then posts delivery so on_packet runs on the daemon's loop, as
// from interface 1; shared is captured by reference, so it must outlive the posted handler. Flags
// 0x8400 mark an authoritative response.
void inject(FakeTransport::Shared& shared, std::vector<ResourceRecord> answers) {
    DnsMessage m;
    m.flags = 0x8400;
    m.answers = std::move(answers);
    auto bytes = serialize_message(m);
    boost::asio::post(*shared.io, [&shared, bytes] { shared.on_packet(bytes, 1, ScopedAddress{}); });
}

}  // namespace

TEST(Daemon, BrowsesAndShutsDownEndingEveryChannel) {
    auto shared = std::make_shared<FakeTransport::Shared>();
    DaemonOptions options;
    options.channel_capacity = 1;  // the daemon must wait for us, never drop
    options.transport_factory = [shared] { return std::make_unique<FakeTransport>(shared); };
    auto daemon = ServiceDaemon::create(options);
    ASSERT_TRUE(daemon) << daemon.message();
    // A type without the trailing "local." is refused.
    EXPECT_FALSE((*daemon)->browse("_x._tcp"));
    auto first = (*daemon)->browse("_x._tcp.local.");
    auto second = (*daemon)->browse("_y._udp.local.");
    ASSERT_TRUE(first && second);

    auto started = first->receive();
    ASSERT_TRUE(started);
    EXPECT_EQ(debug_form(*started), "SearchStarted(\"_x._tcp.local. on 1 interface\")");
    std::vector<ResourceRecord> answers;
    // Twenty PTR and SRV pairs all name host h.local., so the single A record after them resolves
    // every instance; distinct ports keep the SRV records apart.
    for (int i = 0; i < 20; ++i) {
        const std::string instance = "D" + std::to_string(i) + "._x._tcp.local.";
        answers.push_back(ptr("_x._tcp.local.", instance));
        answers.push_back(srv(instance, "h.local.", static_cast<std::uint16_t>(i)));
    }
    answers.push_back(addr("h.local.", "127.0.0.2"));
    inject(*shared, answers);
    int found = 0, resolved = 0;
    // With capacity 1 the daemon can only go on as each event is received; found is counted on the
    // way to 20 resolutions.
    while (resolved < 20) {
        auto event = first->receive();
        ASSERT_TRUE(event);
        found += std::holds_alternative<ServiceFound>(*event);
        resolved += std::holds_alternative<ServiceResolvedEvent>(*event);
    }
    EXPECT_EQ(found, 20);

    // The status channel yields Shutdown once and then ends.
    auto status = (*daemon)->shutdown();
    ASSERT_TRUE(status);
    auto stopped = status->receive();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(debug_form(*stopped), "Shutdown");
    EXPECT_FALSE(status->receive());
    // These loops end only because shutdown closed both browse channels.
    while (first->receive()) {
    }
    while (second->receive()) {
    }
    // After shutdown, both a second shutdown and a new browse are refused.
    EXPECT_FALSE((*daemon)->shutdown());
    EXPECT_FALSE((*daemon)->browse("_x._tcp.local."));
}

// The program gives each daemon a thread that nobody joins: once such a daemon goes, its loop stops by itself
// and ends the channel of every browse, or the threads and sockets of replaced daemons would pile up.
TEST(Daemon, OnAThreadItWasGivenItsLoopEndsByItselfOnceTheDaemonGoes) {
    auto shared = std::make_shared<FakeTransport::Shared>();
    std::promise<void> loop_ended;
    auto ended = loop_ended.get_future();
    std::thread given;
    DaemonOptions options;
    options.transport_factory = [shared] { return std::make_unique<FakeTransport>(shared); };
    // The loop runs on a test-owned thread, and loop_ended is set only when loop() returns.
    options.start_thread = [&](std::function<void()> loop) {
        given = std::thread([loop = std::move(loop), &loop_ended] {
            loop();
            loop_ended.set_value();
        });
    };
    auto daemon = ServiceDaemon::create(options);
    ASSERT_TRUE(daemon) << daemon.message();
    ASSERT_TRUE(given.joinable());
    auto events = (*daemon)->browse("_x._tcp.local.");
    ASSERT_TRUE(events);
    ASSERT_TRUE(events->receive());  // the search started: the loop runs

    (*daemon).reset();
    // Five seconds is the limit allowed for the loop to notice its daemon is gone.
    if (ended.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        given.detach();  // it never ends; the end of the process takes it
        FAIL() << "the loop went on after its daemon had gone";
    }
    given.join();
    while (events->receive()) {
    }
}

TEST(Daemon, DebugForms) {
    EXPECT_EQ(debug_form(DaemonStatus::Running), "Running");
    // Quotes inside a name are escaped with backslashes in the debug form.
    EXPECT_EQ(debug_form(ServiceEvent{ServiceRemoved{"_x._tcp.local.", "A \"q\"._x._tcp.local."}}),
              "ServiceRemoved(\"_x._tcp.local.\", \"A \\\"q\\\"._x._tcp.local.\")");
    EXPECT_EQ(debug_form(ServiceEvent{SearchStopped{"_x._tcp.local."}}), "SearchStopped(\"_x._tcp.local.\")");
}
