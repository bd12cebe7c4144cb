#include "shell/web_window.hpp"

#include "shell/main_thread.hpp"

namespace ardenfell::shell {

std::string write_json(const Json& payload) {
    return payload.dump(-1, ' ', true, Json::error_handler_t::replace);
}

namespace {

// `ascii` as a JSON string literal. write_json gives ASCII text with every control character escaped, so only
// quotes and backslashes need a backslash; this spares a second copy and pass over large answers (a whole
// file).
std::string quote_ascii_json(const std::string& ascii) {
    std::string out;
    out.reserve(ascii.size() + ascii.size() / 8 + 2);
    out += '"';
    for (const char c : ascii) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace

std::string answer_script(std::uint32_t id, bool ok, const Json& payload) {
    return "window.__ARDENFELL__&&window.__ARDENFELL__.__answer(" + std::to_string(id) + "," +
           (ok ? "true" : "false") + "," + quote_ascii_json(write_json(payload)) + ")";
}

std::string event_script(const std::string& event, const std::string& label,
                         const std::string& payload_json) {
    return "window.__ARDENFELL__&&window.__ARDENFELL__.__event(" + write_json(Json(event)) + "," +
           write_json(Json(label)) + "," + write_json(Json(payload_json)) + ")";
}

Result<void> WebWindow::emit(const std::string& event, const Json& payload) {
    return emit_json(event, write_json(payload));
}

Result<void> WebWindow::emit_json(const std::string& event, const std::string& payload_json) {
    if (!alive())
        return fail("window " + label_ + " is gone");
    std::weak_ptr<WebWindow> weak = weak_from_this();
    post_to_main([weak, event, payload_json] {
        auto self = weak.lock();
        // Nobody listens: the event is dropped, not kept.
        if (!self || !self->alive() || !self->has_listener(event))
            return;
        self->eval_script(event_script(event, self->label(), payload_json));
    });
    return {};
}

void WebWindow::add_listener(const std::string& event, std::uint64_t id) {
    listeners_[event].insert(id);
}

void WebWindow::remove_listener(const std::string& event, std::uint64_t id) {
    auto it = listeners_.find(event);
    if (it == listeners_.end())
        return;
    it->second.erase(id);
    if (it->second.empty())
        listeners_.erase(it);
}

bool WebWindow::has_listener(const std::string& event) const {
    return listeners_.count(event) != 0;
}

void WebWindow::clear_listeners() {
    listeners_.clear();
}

}  // namespace ardenfell::shell
