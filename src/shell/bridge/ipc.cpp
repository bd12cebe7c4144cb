#include "shell/bridge/ipc.hpp"

#include "shell/app_impl.hpp"
#include "shell/bridge/router.hpp"
#include "shell/invoke_key.hpp"

namespace ardenfell::shell::bridge {
namespace {

// Compares without leaving a timing trace of how many leading characters matched.
bool same_secret(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The page script writes the key as the first member of every message, so a message without it is known by
// its first characters, before the rest is read.
bool starts_with_key(const std::string& message) {
    const std::string head = "{\"key\":\"" + invoke_key() + "\"";
    return message.size() >= head.size() && same_secret(message.substr(0, head.size()), head);
}

}  // namespace

void handle_message(AppImpl& app, const std::shared_ptr<WebWindow>& window,
                    const backend::PageMessage& message, backend::MessageReply reply) {
    if (message.length > kMaxMessageLength)
        return reply("call refused: message too long");
    const std::string text = message.read();
    if (!starts_with_key(text))
        return reply("call refused: invalid invoke key");
    Json parsed = Json::parse(text, nullptr, false);
    if (!parsed.is_object())
        return reply("call refused: malformed message");
    auto key = parsed.find("key");
    if (key == parsed.end() || !key->is_string() || !same_secret(key->get<std::string>(), invoke_key())) {
        return reply("call refused: invalid invoke key");
    }
    auto page = parse_origin(window->current_url());
    if (!page || !app.base_origin() || !(*page == *app.base_origin())) {
        return reply("call refused: the page is not one of the application's own pages");
    }
    auto id = parsed.find("id");
    auto cmd = parsed.find("cmd");
    if (id == parsed.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() > 0xFFFFFFFFu ||
        cmd == parsed.end() || !cmd->is_string()) {
        return reply("call refused: malformed message");
    }

    const auto call_id = static_cast<std::uint32_t>(id->get<std::uint64_t>());
    std::weak_ptr<WebWindow> weak = window;
    Invoke call;
    call.command = cmd->get<std::string>();
    call.window = window;
    auto args = parsed.find("args");
    call.args = (args != parsed.end() && args->is_object()) ? std::move(*args) : Json::object();
    call.responder = Responder([weak, call_id](bool ok, const Json& payload) {
        // eval_script is thread-safe and queues until the page can take it.
        if (auto target = weak.lock())
            target->eval_script(answer_script(call_id, ok, payload));
    });
    route(app, std::move(call));
    // Accepted. The acknowledgement goes back only once the call has been handed on: it is a message to the
    // web process, and a command that finishes at once (a log call writes its line) should not wait for it.
    reply(std::nullopt);
}

void handle_message(AppImpl& app, const std::shared_ptr<WebWindow>& window, const std::string& message,
                    backend::MessageReply reply) {
    handle_message(app, window, backend::PageMessage{message.size(), [&message] { return message; }},
                   std::move(reply));
}

}  // namespace ardenfell::shell::bridge
