// The host side of the bridge: which messages are refused, and where accepted calls go.
#include <gtest/gtest.h>

#include <regex>

#include "recording_web_window.hpp"
#include "shell/app_impl.hpp"
#include "shell/bridge/ipc.hpp"
#include "shell/invoke_key.hpp"
#include "support/headless_shell.hpp"

namespace ardenfell::shell {
namespace testing {

namespace {

// Matches one whole answer script: a guarded call to __answer with a decimal id, true or false,
// and a double-quoted string literal. Group 1 holds the id, group 2 the outcome and group 3 the
// quoted literal.
bool match_answer(const std::string& script, std::smatch& match) {
    static const std::regex form(
        R"(^window\.__ARDENFELL__&&window\.__ARDENFELL__\.__answer\((\d+),(true|false),(".*")\)$)");
    return std::regex_match(script, match, form);
}

}  // namespace

// The value is encoded twice. Group 3 is a JSON string literal whose content is itself JSON text,
// so it is parsed once to get the text and again to get the value. For the value "hi", the script
// carries "\"hi\"".
std::optional<Answer> parse_answer(const std::string& script) {
    std::smatch match;
    if (!match_answer(script, match))
        return std::nullopt;
    Answer answer;
    answer.answered = true;
    answer.ok = match[2] == "true";
    // Each parse step can throw on malformed input; only scripts that do not match the regex give
    // nullopt.
    answer.value = Json::parse(Json::parse(match[3].str()).get<std::string>());
    return answer;
}

// Reads the same id group as parse_answer. The digits are converted as unsigned long, then cast to
// 32 bits.
std::optional<std::uint32_t> answer_id(const std::string& script) {
    std::smatch match;
    if (!match_answer(script, match))
        return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(match[1]));
}

}  // namespace testing

namespace {

using testing::RecordingWebWindow;

// A plugin named "test" that records each command it receives. It answers "hello" with "hi" and
// hands every other command to the base Plugin::handle, which answers "command <name> not found"
// (see RoutesPluginNamesToThePluginNamed).
class RecordingPlugin final : public Plugin {
  public:
    explicit RecordingPlugin(std::vector<std::string>& seen) : seen_(seen) {}
    std::string name() const override { return "test"; }
    void handle(Invoke call) override {
        seen_.push_back(call.command);
        if (call.command == "hello")
            return call.responder.resolve(Json("hi"));
        Plugin::handle(std::move(call));
    }

  private:
    // Refers to the fixture's vector, which must outlive the plugin held inside the app.
    std::vector<std::string>& seen_;
};

// Builds an AppImpl with the one recording plugin and a fallback handler that records each command
// name and the last call's arguments. The window's address lies under the configured dist_url, so
// its page counts as one of the application's own.
class BridgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Config config;
        config.version = "2026.24.0+27278842238";
        config.dist_url = "http://localhost:15873/";
        config.security.fs_scope_allow = {"**"};
        std::map<std::string, std::unique_ptr<Plugin>> plugins;
        plugins["test"] = std::make_unique<RecordingPlugin>(plugin_calls_);
        app_ = std::make_unique<AppImpl>(std::move(config), std::move(plugins), [this](Invoke call) {
            handler_calls_.push_back(call.command);
            handler_args_ = call.args;
        });
        window_ = std::make_shared<RecordingWebWindow>("http://localhost:15873/index.html");
    }

    // Sends one message; gives the refusal text, or nothing when it was accepted.
    std::optional<std::string> send(const std::string& message) {
        // Starts as "no reply", so a handle_message that never calls back reads as a refusal. A
        // nullopt result means the call was accepted.
        std::optional<std::string> refusal = "no reply";
        bridge::handle_message(*app_, window_, message,
                               [&](std::optional<std::string> error) { refusal = error; });
        return refusal;
    }

    std::string call(const std::string& cmd, const Json& args = Json::object(), std::uint32_t id = 7) {
        // OrderedJson keeps "key" as the first member. The bridge requires this, as
        // RefusesLongOrKeylessMessagesBeforeReadingThem shows.
        return OrderedJson{{"key", invoke_key()}, {"id", id}, {"cmd", cmd}, {"args", args}}.dump();
    }

    std::optional<testing::Answer> last_answer() {
        auto scripts = window_->scripts();
        if (scripts.empty())
            return std::nullopt;
        // Only the newest script is parsed; older answers are ignored.
        return testing::parse_answer(scripts.back());
    }
    std::optional<std::uint32_t> last_answer_id() {
        auto scripts = window_->scripts();
        if (scripts.empty())
            return std::nullopt;
        return testing::answer_id(scripts.back());
    }

    std::vector<std::string> plugin_calls_;
    std::vector<std::string> handler_calls_;
    Json handler_args_;
    std::unique_ptr<AppImpl> app_;
    std::shared_ptr<RecordingWebWindow> window_;
};

TEST_F(BridgeTest, RefusesMessagesWithoutTheInvokeKey) {
    // None of these carries the exact invoke key: non-JSON text, a bare string, a missing key, an
    // empty key, a wrong key, the real key missing its first character, and a number.
    const std::string guesses[] = {
        "not json",
        "\"a string\"",
        Json{{"id", 1}, {"cmd", "mdns_browse"}, {"args", Json::object()}}.dump(),
        Json{{"key", ""}, {"id", 1}, {"cmd", "mdns_browse"}}.dump(),
        Json{{"key", std::string(64, '0')}, {"id", 1}, {"cmd", "mdns_browse"}}.dump(),
        Json{{"key", invoke_key().substr(1)}, {"id", 1}, {"cmd", "mdns_browse"}}.dump(),
        Json{{"key", 12}, {"id", 1}, {"cmd", "mdns_browse"}}.dump(),
    };
    for (const auto& message : guesses) {
        auto refusal = send(message);
        ASSERT_TRUE(refusal.has_value()) << message;
        EXPECT_NE(refusal->find("refused"), std::string::npos) << *refusal;
    }
    EXPECT_TRUE(handler_calls_.empty());
    // A refused message produces no script in the page either.
    EXPECT_TRUE(window_->scripts().empty());
}

TEST_F(BridgeTest, RefusesLongOrKeylessMessagesBeforeReadingThem) {
    const std::string head = "{\"key\":\"" + invoke_key() + "\"";
    // A valid call padded with blanks inside the JSON to exactly `length` characters.
    auto padded = [&](std::size_t length) {
        // The padded message is otherwise a valid call. Blanks go in just before the closing brace
        // until the text is exactly length characters long.
        std::string message = head + ",\"id\":1,\"cmd\":\"mdns_browse\"}";
        message.insert(message.size() - 1, length - message.size(), ' ');
        return message;
    };
    struct Case {
        std::string message;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        // The key is known by the first characters: text that is not JSON at all is refused for its key.
        {"not json", "call refused: invalid invoke key"},
        {"{\"key\":\"" + std::string(64, '0') + "\"" + std::string(100, '['),
         "call refused: invalid invoke key"},
        // The right key, but not where the page script writes it.
        {Json{{"key", invoke_key()}, {"id", 1}, {"cmd", "mdns_browse"}}.dump(),
         "call refused: invalid invoke key"},
        {" " + call("mdns_browse"), "call refused: invalid invoke key"},
        {head.substr(0, head.size() - 1), "call refused: invalid invoke key"},
        {head + std::string(100, '['), "call refused: malformed message"},
        {padded(bridge::kMaxMessageLength), std::nullopt},
        {padded(bridge::kMaxMessageLength + 1), "call refused: message too long"},
    };
    for (const auto& c : cases) {
        bool read = false;
        std::optional<std::string> refusal = "no reply";
        // The message offers its size up front and reads its text lazily. The flag shows whether
        // the bridge ever asked for the text.
        const backend::PageMessage message{c.message.size(), [&] {
                                               read = true;
                                               return c.message;
                                           }};
        bridge::handle_message(*app_, window_, message,
                               [&](std::optional<std::string> error) { refusal = error; });
        EXPECT_EQ(refusal, c.refusal) << c.message.substr(0, 120);
        EXPECT_EQ(read, c.message.size() <= bridge::kMaxMessageLength)
            << "an oversized message is never read";
    }
    // Of all the cases, only the padded message of exactly the maximum length reaches the handler.
    EXPECT_EQ(handler_calls_, std::vector<std::string>{"mdns_browse"});
}

TEST_F(BridgeTest, RefusesCallsWhileTheTopPageIsElsewhere) {
    // Each URL differs from the application's page in host, port or scheme, or is not a page at
    // all.
    for (const char* url : {"http://127.0.0.1:15873/index.html", "http://localhost:15874/index.html",
                            "https://localhost:15873/", "about:blank", ""}) {
        window_->set_url(url);
        auto refusal = send(call("mdns_browse"));
        ASSERT_TRUE(refusal.has_value()) << url;
        EXPECT_EQ(*refusal, "call refused: the page is not one of the application's own pages");
    }
    EXPECT_TRUE(handler_calls_.empty());
}

TEST_F(BridgeTest, RefusesMalformedCallsThatCarryTheKey) {
    // A missing id, a negative id, and a non-string cmd are each refused even though the key is
    // right.
    EXPECT_TRUE(send(OrderedJson{{"key", invoke_key()}, {"cmd", "mdns_browse"}}.dump()).has_value());
    EXPECT_TRUE(
        send(OrderedJson{{"key", invoke_key()}, {"id", -1}, {"cmd", "mdns_browse"}}.dump()).has_value());
    EXPECT_TRUE(send(OrderedJson{{"key", invoke_key()}, {"id", 1}, {"cmd", 5}}.dump()).has_value());
    EXPECT_TRUE(handler_calls_.empty());
}

TEST_F(BridgeTest, TakesCallIdsOfThirtyTwoBitsOnly) {
    auto with_id = [](std::uint64_t id) {
        return OrderedJson{{"key", invoke_key()}, {"id", id}, {"cmd", "plugin:test|hello"}}.dump();
    };
    // The largest id is answered under its own number.
    EXPECT_EQ(send(with_id(0xFFFFFFFFu)), std::nullopt);
    EXPECT_EQ(last_answer_id(), 0xFFFFFFFFu);
    // A wider one is refused: cut to 32 bits, 2^32 + 11 would settle the page's call 11, another call.
    const std::optional<std::string> refused = "call refused: malformed message";
    // 2^32, 2^32 + 11, and the largest 64-bit value are all refused. None of them produces a
    // script or a plugin call, as the two counts below confirm.
    for (const std::uint64_t id : {0x100000000ull, 0x10000000Bull, ~0ull})
        EXPECT_EQ(send(with_id(id)), refused) << id;
    EXPECT_EQ(window_->scripts().size(), 1u);
    EXPECT_EQ(plugin_calls_, std::vector<std::string>{"hello"});
}

TEST_F(BridgeTest, RoutesOtherNamesToTheProgramsHandlerUnchanged) {
    // Without a plugin: or shell: prefix, every name goes unchanged to the program's handler,
    // including near misses, upper case, a trailing blank and the empty name.
    for (const std::string name : {"mdns_browse", "MDNS_BROWSE", "mdns_brows", "mdns_browse ", ""}) {
        EXPECT_EQ(send(call(name, {{"window", "main"}})), std::nullopt);
    }
    EXPECT_EQ(handler_calls_,
              (std::vector<std::string>{"mdns_browse", "MDNS_BROWSE", "mdns_brows", "mdns_browse ", ""}));
    // handler_args_ holds only the last call's arguments.
    EXPECT_EQ(handler_args_, (Json{{"window", "main"}}));
    EXPECT_TRUE(plugin_calls_.empty());
}

TEST_F(BridgeTest, RoutesPluginNamesToThePluginNamed) {
    send(call("plugin:test|hello", Json::object(), 11));
    auto answer = last_answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(last_answer_id(), 11u);
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->value, Json("hi"));

    // The plugin receives "nope", the text between the first and second bars, and its base handler
    // answers not found.
    send(call("plugin:test|nope|more", Json::object(), 12));
    answer = last_answer();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value, Json("command nope not found"));

    // An unknown plugin is answered by the bridge without calling any plugin, so plugin_calls_
    // gains nothing.
    send(call("plugin:nosuch|x", Json::object(), 13));
    answer = last_answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(last_answer_id(), 13u);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value, Json("plugin nosuch not found"));

    EXPECT_EQ(plugin_calls_, (std::vector<std::string>{"hello", "nope"}));
    EXPECT_TRUE(handler_calls_.empty());
}

TEST_F(BridgeTest, AcknowledgesACallOnceItHasBeenHandedOn) {
    std::vector<std::string> routed_at_acknowledgement;
    std::optional<std::string> refusal = "no reply";
    // The callback records which commands had already been routed when the acknowledgement
    // arrived.
    bridge::handle_message(*app_, window_, call("plugin:test|hello"), [&](std::optional<std::string> error) {
        refusal = error;
        routed_at_acknowledgement = plugin_calls_;
    });
    EXPECT_EQ(refusal, std::nullopt);
    // The command ran first: one that finishes at once (a log call's line) does not wait for the message that
    // carries the acknowledgement back to the web process.
    EXPECT_EQ(routed_at_acknowledgement, std::vector<std::string>{"hello"});
}

TEST_F(BridgeTest, ServesTheShellsOwnModules) {
    send(call("shell:app|version"));
    auto answer = last_answer();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok);
    // The version command answers with config.version exactly as set in SetUp.
    EXPECT_EQ(answer->value, Json("2026.24.0+27278842238"));

    send(call("shell:path|join", {{"paths", {"resources", "firmware"}}}));
    answer = last_answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value, Json("resources/firmware"));

    send(call("shell:window|set_min_size", {{"label", "main"}, {"width", 800}, {"height", 600}}));
    answer = last_answer();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok) << answer->value;
    // set_min_size is applied to the recording window, which keeps the last size it was given.
    ASSERT_TRUE(window_->min_size);
    EXPECT_EQ(window_->min_size->width, 800);

    send(call("shell:nosuch|x"));
    answer = last_answer();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    // An unknown shell command is answered not found and is not passed to the program's handler.
    EXPECT_EQ(answer->value, Json("command shell:nosuch|x not found"));
    EXPECT_TRUE(handler_calls_.empty());
}

TEST_F(BridgeTest, EventsReachOnlyAPageThatListens) {
    // Emits are delivered through posted tasks, so each check runs those tasks first.
    const auto drain = ardenfell::testing::run_posted_tasks;
    ASSERT_TRUE(window_->emit("MDNS_SCAN_ADD", Json{{"n", 1}}));
    drain();
    EXPECT_TRUE(window_->scripts().empty());  // nobody listens: dropped

    send(call("shell:event|listen", {{"event", "MDNS_SCAN_ADD"}, {"target", "main"}, {"id", 1}}));
    const auto before = window_->scripts().size();
    // The app has no window registered, so emit_all produces no script here.
    ASSERT_TRUE(app_->emit_all("MDNS_SCAN_ADD", Json{{"n", 2}}));  // no window registered in the app: nothing
    ASSERT_TRUE(window_->emit("MDNS_SCAN_ADD", Json{{"n", 2}}));
    ASSERT_TRUE(window_->emit("OTHER", Json{{"n", 3}}));
    drain();
    auto scripts = window_->scripts();
    ASSERT_EQ(scripts.size(), before + 1);
    // Only the listened event reaches the page. Its payload travels as JSON text inside a string
    // literal, along with the listen target "main".
    EXPECT_EQ(
        scripts.back(),
        "window.__ARDENFELL__&&window.__ARDENFELL__.__event(\"MDNS_SCAN_ADD\",\"main\",\"{\\\"n\\\":2}\")");

    send(call("shell:event|unlisten", {{"event", "MDNS_SCAN_ADD"}, {"id", 1}}));
    const auto after = window_->scripts().size();
    ASSERT_TRUE(window_->emit("MDNS_SCAN_ADD", Json{{"n", 4}}));
    drain();
    // After unlisten, the same event produces no new script.
    EXPECT_EQ(window_->scripts().size(), after);
}

TEST_F(BridgeTest, EmitJsonKeepsTheWrittenText) {
    send(call("shell:event|listen", {{"event", "e"}, {"target", nullptr}, {"id", 1}}));
    const auto before = window_->scripts().size();
    ASSERT_TRUE(window_->emit_json("e", R"({"b":1,"a":"\u2122"})"));
    ardenfell::testing::run_posted_tasks();
    auto scripts = window_->scripts();
    ASSERT_EQ(scripts.size(), before + 1);
    EXPECT_NE(scripts.back().find(R"("{\"b\":1,\"a\":\"\\u2122\"}")"), std::string::npos) << scripts.back();
}

TEST(AnswerScript, EscapesPayloadsForThePage) {
    // The payload mixes a closing script tag, U+2028, both quote kinds, a backslash, and a
    // multibyte character.
    auto script = answer_script(5, true, Json("</script>\u2028\"'\\ \xE2\x84\xA2"));
    for (unsigned char c : script)
        EXPECT_LT(c, 0x80);  // ASCII only: no line separators inside the literal
    // A round trip through parse_answer returns the original value, so the escaping loses nothing.
    auto answer = testing::parse_answer(script);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value, Json("</script>\u2028\"'\\ \xE2\x84\xA2"));
    // Invalid UTF-8 does not make the answer fail.
    auto broken = testing::parse_answer(answer_script(6, false, Json(std::string("\xFF"))));
    ASSERT_TRUE(broken);
    EXPECT_FALSE(broken->ok);
}

}  // namespace
}  // namespace ardenfell::shell
