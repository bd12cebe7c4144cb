/*
 * Builds a window's page script by copying the embedded template and replacing its four markers
 * with JSON string literals, so each value lands in the script quoted and escaped.
 */
#include "shell/bridge/bridge_script.hpp"

#include "common/text.hpp"
#include "shell/web_window.hpp"

namespace ardenfell::shell::bridge {

extern const char* const kBridgeScriptTemplate;

std::string page_script(const std::string& key, const std::string& label, const Origin& base) {
    // A fresh copy for each call; the shared template is never changed.
    std::string script = kBridgeScriptTemplate;
    strings::replace_all(script, "__ARDENFELL_KEY__", write_json(Json(key)));
    strings::replace_all(script, "__ARDENFELL_LABEL__", write_json(Json(label)));
    strings::replace_all(script, "__ARDENFELL_ORIGIN__", write_json(Json(origin_text(base))));
    strings::replace_all(script, "__ARDENFELL_HANDLER__", write_json(Json(kMessageHandlerName)));
    return script;
}

}  // namespace ardenfell::shell::bridge
