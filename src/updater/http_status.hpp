#pragma once

#include <string_view>

namespace ardenfell::updater {

// The standard reason phrase of an HTTP status code, or "<unknown status code>".
std::string_view reason_phrase(long status);

}  // namespace ardenfell::updater
