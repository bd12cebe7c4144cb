#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace ardenfell::shell {
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// `payload` as compact JSON text with its members in the order they were set, for an event payload whose
// member order the page sees (handed to emit_json): text other than ASCII stays as it is, bytes that are not
// UTF-8 become U+FFFD. (write_json, in web_window.hpp, takes a Json: an OrderedJson given to it would be
// turned into one and lose that order.)
inline std::string write_ordered_json(const OrderedJson& payload) {
    return payload.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace ardenfell::shell
