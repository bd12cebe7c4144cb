// The compiled values that only a faulty build can get wrong, checked once at start: the version must be a
// semantic version, the update endpoints and the development address URLs, the HTTP scope URL patterns and
// the shell-open pattern a regular expression.
#pragma once

#include "common/result.hpp"
#include "shell/config.hpp"
#include "updater/updater.hpp"

namespace ardenfell::app {

// The first faulty value, in the order above, with what its parser said.
Result<void> check_compiled_config(const shell::Config& config, const updater::Settings& update_settings);

}  // namespace ardenfell::app
