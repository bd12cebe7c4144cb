#include "shell/bridge/bridge_script.hpp"

#include "shell/web_window.hpp"

namespace ardenfell::shell::bridge {

extern const char* const kBridgeScriptTemplate;

namespace {

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

std::string page_script(const std::string& key, const std::string& label, const Origin& base) {
    std::string script = kBridgeScriptTemplate;
    replace_all(script, "__ARDENFELL_KEY__", write_json(Json(key)));
    replace_all(script, "__ARDENFELL_LABEL__", write_json(Json(label)));
    replace_all(script, "__ARDENFELL_ORIGIN__", write_json(Json(origin_text(base))));
    replace_all(script, "__ARDENFELL_HANDLER__", write_json(Json(kMessageHandlerName)));
    return script;
}

}  // namespace ardenfell::shell::bridge
