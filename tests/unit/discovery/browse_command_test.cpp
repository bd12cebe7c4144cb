/*
 * Runs mdns_browse_invoke against fake daemons from a journaling factory, one async thread per
 * call. The journal records creation, shutdown and browse order. The tests check that order, the
 * window events, the log and failure lines and the state of the cell's lock. A call shuts down the
 * stored daemon while holding the lock shared. It then takes it exclusively to create the next
 * daemon, and browses with it holding the lock shared again until the search stops. Failures while
 * the lock is held exclusively poison it, and later calls then fail at once.
 */
#include "app/discovery/browse_command.hpp"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/discovery/mdns_entry.hpp"
#include "common/utf8.hpp"
#include "fake_daemon.hpp"
#include "mdns/events.hpp"
#include "support/answers.hpp"
#include "support/fake_window.hpp"

namespace ardenfell::app::discovery {
namespace {

using namespace std::chrono_literals;
using test::FakeDaemon;

// The defaulted equality lets whole vectors of log lines be compared in one expectation.
struct LogLine {
    log::Level level;
    std::string message;
    friend bool operator==(const LogLine&, const LogLine&) = default;
};

// One call of the command on a thread of its own, as the dispatcher starts it.
struct Call {
    std::shared_ptr<testing::FakeWindow> window = std::make_shared<testing::FakeWindow>();
    testing::AnswerProbe probe;
    std::future<void> done;

    // The future comes from std::async, so it turns ready only once mdns_browse_invoke has
    // returned.
    bool finished(std::chrono::milliseconds timeout = 5s) {
        return done.wait_for(timeout) == std::future_status::ready;
    }
    // A browse that ends normally answers exactly once, successfully, with a null value.
    bool answered_null() {
        auto answers = probe.answers();
        return answers.size() == 1 && answers[0].ok && answers[0].value.is_null();
    }
};

class BrowseCommand : public ::testing::Test {
  protected:
    test::Journal journal;
    test::FakeFactory factory{journal};
    // The daemon is made through the factory only when first asked for, so "create 1" appears only
    // once a call starts.
    LazyDaemon daemon{[this] { return factory.create(); }};
    // The log and failure sinks run on call threads while the test thread reads, so both vectors
    // are guarded and read only through copies.
    std::mutex mutex;
    std::vector<LogLine> logs;
    std::vector<std::string> failures;
    BrowseContext context{
        daemon,
        [this](log::Level level, std::string_view message) {
            std::lock_guard lock(mutex);
            logs.push_back({level, std::string(message)});
        },
        [this](std::string_view message) {
            std::lock_guard lock(mutex);
            failures.push_back(std::string(message));
        },
    };
    // Each Call lives behind a unique_ptr so the reference start() returns stays valid when the
    // vector grows.
    std::vector<std::unique_ptr<Call>> calls;

    // Call threads use the factory, context and journal, so they must all end before these members
    // are destroyed. Every 10 ms the loop closes the browse channel of each daemon made so far.
    // For manual-stop daemons it also closes the status channel, so a pending shutdown can finish
    // too.
    ~BrowseCommand() override {
        // Stop whatever still browses, until no call thread is left.
        for (auto& call : calls) {
            while (call->done.wait_for(10ms) != std::future_status::ready) {
                for (int id = 1; id < 32; ++id)
                    if (auto d = factory.daemon(id)) {
                        if (d->manual_stop)
                            d->close_statuses();
                        d->close_browses();
                    }
            }
        }
    }

    Call& start() {
        auto call = std::make_unique<Call>();
        // Each call gets its own window and answer probe, which lets a test tell which call
        // emitted or answered.
        shell::Invoke invoke{"mdns_browse", call->window, shell::Json::object(), call->probe.responder()};
        // std::launch::async forces a new thread. The lambda is mutable so the captured Invoke can
        // be moved into the command.
        call->done = std::async(std::launch::async, [this, invoke = std::move(invoke)]() mutable {
            mdns_browse_invoke(std::move(invoke), context);
        });
        calls.push_back(std::move(call));
        return *calls.back();
    }

    std::vector<LogLine> log_lines() {
        std::lock_guard lock(mutex);
        return logs;
    }
    std::vector<std::string> failure_lines() {
        std::lock_guard lock(mutex);
        return failures;
    }
    // Gives the stored daemon and its lock, so tests can inspect holders, waiting writers and
    // poisoning.
    DaemonCell& cell() { return **daemon.get(); }
    // For example, browse_of(2) is "browse 2 _mrwconnect._tcp.local.", the journal entry for
    // daemon 2 browsing the service type.
    std::string browse_of(int id) { return "browse " + std::to_string(id) + " _mrwconnect._tcp.local."; }
};

// The TXT entry without a value is used to check that the payload turns it into an empty string.
mdns::ResolvedService amplifier() {
    mdns::ResolvedService service;
    service.service_type = "_mrwconnect._tcp.local.";
    service.full_name = "Amp 1._mrwconnect._tcp.local.";
    service.host_name = "amp1.local.";
    service.port = 8080;
    service.addresses = {{boost::asio::ip::make_address("192.0.2.10"), 0}};
    service.txt = {{"serial", "S-1"}, {"bare", std::nullopt}};
    return service;
}

TEST_F(BrowseCommand, FirstCallStopsOneDaemonAndBrowsesWithASecond) {
    Call& call = start();
    // The first call shuts down daemon 1 and browses with daemon 2. While browsing it holds the
    // lock shared and has not answered yet.
    ASSERT_TRUE(journal.wait_for(browse_of(2)));
    EXPECT_EQ(journal.entries(),
              (std::vector<std::string>{"create 1", "shutdown 1", "create 2", browse_of(2)}));
    EXPECT_EQ(log_lines(), (std::vector<LogLine>{{log::Level::Debug, "Starting/Restarting MDNS scan"}}));
    EXPECT_EQ(cell().lock.shared_holders(), 1u);  // shared for the whole browse
    EXPECT_FALSE(call.finished(50ms));
    EXPECT_TRUE(call.probe.answers().empty());
}

// SearchStarted and ServiceFound are not handled and are only logged by their debug form. A
// resolved service becomes MDNS_SCAN_ADD, a removal becomes MDNS_SCAN_REMOVE, and SearchStopped
// ends the call with a null answer and releases the lock.
TEST_F(BrowseCommand, ForwardsReportsAsEventsAndLogLines) {
    Call& call = start();
    ASSERT_TRUE(journal.wait_for(browse_of(2)));
    auto browse = factory.daemon(2);
    mdns::ServiceEvent started = mdns::SearchStarted{"_mrwconnect._tcp.local. on 1 interface"};
    mdns::ServiceEvent found = mdns::ServiceFound{"_mrwconnect._tcp.local.", "Amp 1._mrwconnect._tcp.local."};
    browse->send(started);
    browse->send(found);
    browse->send(mdns::ServiceResolvedEvent{amplifier()});
    browse->send(mdns::ServiceRemoved{"_mrwconnect._tcp.local.", "Amp 1._mrwconnect._tcp.local."});
    browse->send(mdns::SearchStopped{"_mrwconnect._tcp.local."});

    ASSERT_TRUE(call.finished());
    EXPECT_TRUE(call.answered_null());
    auto events = call.window->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, "MDNS_SCAN_ADD");
    EXPECT_EQ(
        nlohmann::json::parse(events[0].payload),
        nlohmann::json::parse(R"({"name":"Amp 1._mrwconnect._tcp.local.","host":"amp1.local.","port":8080,)"
                              R"("addresses":["192.0.2.10"],"properties":{"serial":"S-1","bare":""}})"));
    std::vector<std::string> keys;
    // ordered_json keeps the key order as written, which plain json would sort away, so this
    // checks the payload's field order.
    auto ordered = nlohmann::ordered_json::parse(events[0].payload);
    for (const auto& item : ordered.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "host", "port", "addresses", "properties"}));
    EXPECT_EQ(events[1].event, "MDNS_SCAN_REMOVE");
    EXPECT_EQ(events[1].payload, R"("Amp 1._mrwconnect._tcp.local.")");

    EXPECT_EQ(log_lines(), (std::vector<LogLine>{
                               {log::Level::Debug, "Starting/Restarting MDNS scan"},
                               {log::Level::Debug, "MDNS unhandled event: " + mdns::debug_form(started)},
                               {log::Level::Debug, "MDNS unhandled event: " + mdns::debug_form(found)},
                               {log::Level::Debug, "MDNS_SCAN_ADD: Amp 1._mrwconnect._tcp.local."},
                               {log::Level::Debug, "MDNS_SCAN_REMOVE: Amp 1._mrwconnect._tcp.local."},
                               {log::Level::Debug, "MDNS service stopped"},
                           }));
    EXPECT_EQ(cell().lock.shared_holders(), 0u);
    EXPECT_TRUE(failure_lines().empty());
}

// A device names itself: a line feed, a carriage return or an escape sequence in its name must not start a
// line of its own in the log, nor reach a terminal as a control. The page still gets the name as it is.
TEST_F(BrowseCommand, DeviceTextsInLogLinesHaveTheirControlsEscaped) {
    Call& call = start();
    ASSERT_TRUE(journal.wait_for(browse_of(2)));
    auto service = amplifier();
    service.full_name =
        "Amp\n[2026-01-01][00:00:00][ERROR][app] forged\r\x1b[2J\\\xc2\x9b\xff._mrwconnect._tcp.local.";
    service.host_name = "amp\tone.local.";
    mdns::ServiceEvent found = mdns::ServiceFound{"_mrwconnect._tcp.local.", service.full_name};
    factory.daemon(2)->send(found);
    factory.daemon(2)->send(mdns::ServiceResolvedEvent{service});
    factory.daemon(2)->send(mdns::ServiceRemoved{"_mrwconnect._tcp.local.", service.full_name});
    factory.daemon(2)->send(mdns::SearchStopped{"_mrwconnect._tcp.local."});
    ASSERT_TRUE(call.finished());

    const std::string escaped =
        "Amp\\n[2026-01-01][00:00:00][ERROR][app] forged\\r\\x1b[2J\\\\\\u009b\\xff._mrwconnect._tcp.local.";
    auto lines = log_lines();
    // The five lines are the start line, the unhandled ServiceFound, the add, the remove and "MDNS
    // service stopped".
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1].message,
              "MDNS unhandled event: ServiceFound(\"_mrwconnect._tcp.local.\", \"" + escaped + "\")");
    EXPECT_EQ(lines[2].message, "MDNS_SCAN_ADD: " + escaped);
    EXPECT_EQ(lines[3].message, "MDNS_SCAN_REMOVE: " + escaped);
    auto events = call.window->events();
    ASSERT_EQ(events.size(), 2u);
    // The page payload carries the name passed through utf8::lossy, not the escaped log form.
    EXPECT_EQ(nlohmann::json::parse(events[0].payload)["name"].get<std::string>(),
              utf8::lossy(service.full_name));
}

// With the browse channel closed and no SearchStopped seen, the call still answers null, but logs
// only its start line.
TEST_F(BrowseCommand, ClosedEventChannelEndsTheCall) {
    Call& call = start();
    ASSERT_TRUE(journal.wait_for(browse_of(2)));
    factory.daemon(2)->close_browses();
    ASSERT_TRUE(call.finished());
    EXPECT_TRUE(call.answered_null());
    EXPECT_EQ(log_lines().size(), 1u);  // no "MDNS service stopped"
}

// A Running status reported while daemon 1 shuts down is logged as a warning, and the browse still
// goes ahead.
TEST_F(BrowseCommand, StatusOtherThanStoppedIsWarned) {
    factory.prepare = [](int id, FakeDaemon& d) {
        if (id == 1)
            d.statuses_before_stop = {mdns::DaemonStatus::Running};
    };
    start();
    ASSERT_TRUE(journal.wait_for(browse_of(2)));
    EXPECT_EQ(log_lines(),
              (std::vector<LogLine>{{log::Level::Warn, "MDNS unhandled event: " +
                                                           mdns::debug_form(mdns::DaemonStatus::Running)},
                                    {log::Level::Debug, "Starting/Restarting MDNS scan"}}));
}

// manual_stop on daemon 2 keeps its shutdown pending until close_statuses. This lets the test hold
// the second call between its shared and exclusive phases.
TEST_F(BrowseCommand, LaterCallEndsTheEarlierBrowseAndBrowsesAFreshDaemon) {
    factory.prepare = [](int id, FakeDaemon& d) { d.manual_stop = id == 2; };
    Call& first = start();
    ASSERT_TRUE(journal.wait_for(browse_of(2)));

    Call& second = start();
    ASSERT_TRUE(journal.wait_for("shutdown 2"));
    // The second call waits for the stop beside the first call's browse, both holding the lock shared.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(cell().lock.shared_holders(), 2u);
    EXPECT_FALSE(first.finished(0ms));

    auto stopping = factory.daemon(2);
    stopping->close_statuses();
    // Its stop seen, the second call waits for the exclusive lock until the first browse lets go.
    for (int i = 0; i < 100 && cell().lock.waiting_writers() == 0; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(cell().lock.waiting_writers(), 1u);
    // No new daemon is created while the first browse still holds the lock shared.
    EXPECT_EQ(journal.count("create 3"), 0u);

    stopping->close_browses();
    ASSERT_TRUE(first.finished());
    EXPECT_TRUE(first.answered_null());
    ASSERT_TRUE(journal.wait_for(browse_of(3)));
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"create 1", "shutdown 1", "create 2", browse_of(2),
                                                           "shutdown 2", "create 3", browse_of(3)}));

    // Events of daemon 3 reach only the second call's window, and the second call keeps browsing.
    factory.daemon(3)->send(mdns::ServiceResolvedEvent{amplifier()});
    ASSERT_TRUE(second.window->wait_for_events(1));
    EXPECT_TRUE(first.window->events().empty());
    EXPECT_FALSE(second.finished(0ms));
}

// The lock gives precedence to a waiting writer over new shared holders, which this test relies
// on.
TEST_F(BrowseCommand, CallsArrivingWhileAWriterWaitsQueueBehindIt) {
    factory.prepare = [](int id, FakeDaemon& d) { d.manual_stop = id == 2; };
    Call& first = start();
    ASSERT_TRUE(journal.wait_for(browse_of(2)));
    start();
    ASSERT_TRUE(journal.wait_for("shutdown 2"));
    factory.daemon(2)->close_statuses();
    for (int i = 0; i < 100 && cell().lock.waiting_writers() == 0; ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(cell().lock.waiting_writers(), 1u);

    // A third call asks for the lock shared while the second waits to write: it must not get in first
    // (it would shut down daemon 2 a second time).
    start();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(journal.count("shutdown 2"), 1u);

    factory.daemon(2)->close_browses();
    ASSERT_TRUE(first.finished());
    // The third call then stops the daemon the second call has just stored.
    ASSERT_TRUE(journal.wait_for("shutdown 3"));
    EXPECT_EQ(journal.count("shutdown 2"), 1u);
}

// Once creating daemon 1 has failed, the next call reports the same failure without creating
// again. Neither call answers.
TEST_F(BrowseCommand, FailedFirstCreationTurnsDiscoveryOff) {
    factory.failures = {1};
    Call& call = start();
    ASSERT_TRUE(call.finished());
    start();
    ASSERT_TRUE(calls.back()->finished());
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"create 1"}));
    EXPECT_EQ(failure_lines(),
              (std::vector<std::string>{"Failed to create daemon: no sockets for daemon 1",
                                        "Failed to create daemon: no sockets for daemon 1"}));
    EXPECT_TRUE(call.probe.answers().empty());
    EXPECT_TRUE(calls.back()->probe.answers().empty());
}

// A refused shutdown fails the call but leaves daemon 1 stored and the lock neither poisoned nor
// held.
TEST_F(BrowseCommand, RefusedShutdownLeavesTheStoredDaemon) {
    factory.prepare = [](int id, FakeDaemon& d) { d.refuse_shutdown = id == 1; };
    Call& call = start();
    ASSERT_TRUE(call.finished());
    EXPECT_EQ(failure_lines(),
              (std::vector<std::string>{"Failed to shutdown mdns_daemon: daemon 1 has ended"}));
    EXPECT_TRUE(call.probe.answers().empty());
    EXPECT_EQ(cell().daemon, factory.daemon(1));
    EXPECT_FALSE(cell().lock.poisoned());
    EXPECT_EQ(cell().lock.shared_holders(), 0u);
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"create 1", "shutdown 1"}));
}

// Creation of daemon 2 fails while the lock is held exclusively, which poisons it. A later call
// then fails with the poisoned message before logging or touching any daemon.
TEST_F(BrowseCommand, FailedNewDaemonPoisonsTheLock) {
    factory.failures = {2};
    Call& call = start();
    ASSERT_TRUE(call.finished());
    EXPECT_EQ(failure_lines(),
              (std::vector<std::string>{"Failed to create daemon: no sockets for daemon 2"}));
    EXPECT_TRUE(cell().lock.poisoned());
    EXPECT_EQ(cell().daemon, factory.daemon(1));  // the stopped one stays stored

    Call& later = start();
    ASSERT_TRUE(later.finished());
    EXPECT_EQ(failure_lines().back(), "the lock of MDNS_DAEMON is poisoned");
    EXPECT_TRUE(later.probe.answers().empty());
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"create 1", "shutdown 1", "create 2"}));
    EXPECT_TRUE(log_lines().empty());
}

// An exception from creation under the exclusive lock is reported as a failure and poisons the
// lock.
TEST_F(BrowseCommand, ExceptionWhileHoldingTheLockExclusivelyPoisonsIt) {
    factory.throws = {2};
    Call& call = start();
    ASSERT_TRUE(call.finished());
    ASSERT_EQ(failure_lines().size(), 1u);
    EXPECT_NE(failure_lines()[0].find("creation 2 threw"), std::string::npos);
    EXPECT_TRUE(cell().lock.poisoned());
    EXPECT_TRUE(call.probe.answers().empty());
}

// Daemon 2 stays stored after its refused browse, so the next call shuts it down and browses with
// daemon 3.
TEST_F(BrowseCommand, RefusedBrowseLeavesTheNewDaemonForTheNextCall) {
    factory.prepare = [](int id, FakeDaemon& d) { d.refuse_browse = id == 2; };
    Call& call = start();
    ASSERT_TRUE(call.finished());
    EXPECT_EQ(failure_lines(), (std::vector<std::string>{"Failed to browse: daemon 2 cannot browse"}));
    EXPECT_EQ(cell().daemon, factory.daemon(2));
    EXPECT_FALSE(cell().lock.poisoned());
    EXPECT_EQ(cell().lock.shared_holders(), 0u);

    start();
    ASSERT_TRUE(journal.wait_for(browse_of(3)));
    EXPECT_EQ(journal.count("shutdown 2"), 1u);
}

// A failed emit ends the call without an answer and releases its shared hold, so a later call can
// stop daemon 2.
TEST_F(BrowseCommand, FailedEmitStopsTheCallAndTheNextCallGoesOn) {
    Call& call = start();
    ASSERT_TRUE(journal.wait_for(browse_of(2)));
    call.window->fail_emits();
    factory.daemon(2)->send(mdns::ServiceResolvedEvent{amplifier()});
    ASSERT_TRUE(call.finished());
    EXPECT_EQ(failure_lines(), (std::vector<std::string>{"the window is gone"}));
    EXPECT_TRUE(call.probe.answers().empty());
    EXPECT_EQ(cell().lock.shared_holders(), 0u);

    start();
    ASSERT_TRUE(journal.wait_for(browse_of(3)));
    EXPECT_EQ(journal.count("shutdown 2"), 1u);
}

// The removal payload is the name encoded as a JSON string, so the inner quotes are escaped.
TEST_F(BrowseCommand, RemovalPayloadIsAJsonString) {
    Call& call = start();
    ASSERT_TRUE(journal.wait_for(browse_of(2)));
    factory.daemon(2)->send(
        mdns::ServiceRemoved{"_mrwconnect._tcp.local.", "Say \"hi\"._mrwconnect._tcp.local."});
    ASSERT_TRUE(call.window->wait_for_events(1));
    EXPECT_EQ(call.window->events()[0].payload, R"("Say \"hi\"._mrwconnect._tcp.local.")");
}

}  // namespace
}  // namespace ardenfell::app::discovery
