// TXT record strings as DNS-SD key/value properties.
#pragma once

#include <string>
#include <vector>

#include "mdns/events.hpp"

namespace ardenfell::mdns {

// "key=value" gives a value (possibly empty), "key" a bare key. Empty strings and strings without a key are
// skipped, and only the first of several strings with the same key (compared case-insensitively) counts.
std::vector<TxtProperty> parse_txt_properties(const std::vector<std::string>& strings);

}  // namespace ardenfell::mdns
