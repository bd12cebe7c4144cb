// The pre-release switch: every update endpoint keeps its path, query and fragment but takes the scheme, host
// and port of the pre-release server's base address. A base that does not parse as an address of a host (and
// port) alone is refused, as is an endpoint without a scheme and a host.
#pragma once

#include <string>
#include <vector>

#include "common/result.hpp"

namespace ardenfell::app {

Result<void> point_endpoints_at(std::vector<std::string>& endpoints, const std::string& base_url);

}  // namespace ardenfell::app
