#pragma once

#include <nlohmann/json.hpp>

namespace ardenfell::shell {
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
}  // namespace ardenfell::shell
