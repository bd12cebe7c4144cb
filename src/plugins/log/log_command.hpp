// The page's log call, "plugin:log|log": its arguments checked and turned into a record.
#pragma once

#include "common/result.hpp"
#include "plugins/log/record.hpp"
#include "shell/json.hpp"

namespace ardenfell::log {

// `level` 1 to 5 and `message` are required; `location` (the target, "webview" when absent or null), `file`,
// `line` and `keyValues` are optional. A wrong argument gives an error naming it and the command.
Result<Record> parse_log_call(const shell::Json& args);

}  // namespace ardenfell::log
