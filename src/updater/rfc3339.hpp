// Validation of RFC 3339 date-times ("2026-06-01T08:15:02Z", "2026-06-01T08:15:02.5+02:00").
#pragma once

#include <string_view>

#include "common/result.hpp"

namespace ardenfell::updater {

// Succeeds when `text` is an RFC 3339 date-time; the error says what is wrong with it.
Result<void> check_rfc3339(std::string_view text);

}  // namespace ardenfell::updater
