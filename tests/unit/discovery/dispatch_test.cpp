/*
 * Feeds commands to dispatch_invoke with a runtime that only stores spawned tasks. This shows
 * which kind of spawn a command gets and lets the test run it by hand. "mdns_browse" is queued as
 * one blocking task, which passes the Invoke unchanged to the browse callback. The other names
 * tried, including case, spacing and embedded NUL variants, spawn nothing and are answered at once
 * with an error that quotes the name as sent.
 */
#include "app/dispatch/invoke_handler.hpp"

#include <gtest/gtest.h>

#include "support/answers.hpp"
#include "support/fake_window.hpp"

namespace ardenfell::app {
namespace {

// Pooled and blocking tasks are kept apart so a test can tell which spawn the dispatcher used.
class RecordingRuntime : public shell::Runtime {
  public:
    void spawn(std::function<void()> task) override { pooled.push_back(std::move(task)); }
    void spawn_blocking(std::function<void()> task) override { blocking.push_back(std::move(task)); }
    std::vector<std::function<void()>> pooled;
    std::vector<std::function<void()>> blocking;
};

struct Dispatched {
    RecordingRuntime runtime;
    testing::AnswerProbe probe;
    std::vector<shell::Invoke> browse_calls;

    void dispatch(std::string command, shell::Json args = shell::Json::object()) {
        auto window = std::make_shared<testing::FakeWindow>();
        // The browse callback records the call instead of browsing, so nothing runs until a stored
        // task is called.
        dispatch_invoke(shell::Invoke{std::move(command), window, std::move(args), probe.responder()},
                        runtime, [this](shell::Invoke call) { browse_calls.push_back(std::move(call)); });
    }
};

TEST(Dispatch, BrowseStartsOnAThreadOfItsOwnAndStaysOpen) {
    // The label is "main" whatever the args say, so it comes from the window object. The args,
    // whatever their shape, reach the callback unchanged.
    for (auto args : {shell::Json::object(), shell::Json{{"window", {{"label", "main"}}}},
                      shell::Json{{"anything", {1, 2, 3}}}}) {
        Dispatched d;
        d.dispatch("mdns_browse", args);
        EXPECT_TRUE(d.runtime.pooled.empty());
        ASSERT_EQ(d.runtime.blocking.size(), 1u);
        EXPECT_TRUE(d.browse_calls.empty());  // handed over, not run inside the dispatcher

        d.runtime.blocking[0]();
        ASSERT_EQ(d.browse_calls.size(), 1u);
        EXPECT_EQ(d.browse_calls[0].command, "mdns_browse");
        EXPECT_EQ(d.browse_calls[0].window->label(), "main");
        EXPECT_EQ(d.browse_calls[0].args, args);
        EXPECT_TRUE(d.probe.answers().empty());

        // The task answers through the call it was given.
        d.browse_calls[0].responder.resolve(nullptr);
        ASSERT_EQ(d.probe.answers().size(), 1u);
        EXPECT_TRUE(d.probe.answers()[0].value.is_null());
    }
}

TEST(Dispatch, EveryOtherNameIsRejectedWithTheNameAsSent) {
    // The name is quoted verbatim, so a leading or trailing space shows as a double space in the
    // text.
    const std::pair<const char*, const char*> cases[] = {
        {"MDNS_BROWSE", "command MDNS_BROWSE not found"},
        {"mdns_brows", "command mdns_brows not found"},
        {"mdns_browse ", "command mdns_browse  not found"},
        {" mdns_browse", "command  mdns_browse not found"},
        {"mdns_browsex", "command mdns_browsex not found"},
        {"", "command  not found"},
    };
    for (const auto& [name, text] : cases) {
        Dispatched d;
        d.dispatch(name);
        EXPECT_TRUE(d.runtime.blocking.empty() && d.runtime.pooled.empty()) << name;
        auto answers = d.probe.answers();
        ASSERT_EQ(answers.size(), 1u) << name;
        EXPECT_FALSE(answers[0].ok);
        EXPECT_EQ(answers[0].value, shell::Json(text));
    }
}

TEST(Dispatch, NameWithAnEmbeddedNulIsNotTheCommand) {
    Dispatched d;
    // The 12 characters are the 11 of "mdns_browse" plus a NUL. The 30 below are "command " (8),
    // those 12 and " not found" (10).
    d.dispatch(std::string("mdns_browse\0", 12));
    EXPECT_TRUE(d.runtime.blocking.empty());
    ASSERT_EQ(d.probe.answers().size(), 1u);
    EXPECT_EQ(d.probe.answers()[0].value, shell::Json(std::string("command mdns_browse\0 not found", 30)));
}

}  // namespace
}  // namespace ardenfell::app
