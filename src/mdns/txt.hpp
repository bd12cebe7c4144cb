// TXT record strings as DNS-SD key/value properties.
#pragma once

#include <string>
#include <vector>

#include "mdns/events.hpp"

namespace ardenfell::mdns {

// "key=value" gives a value (possibly empty), "key" a bare key. Empty strings and strings without a key are
// skipped. Repeated keys are all kept, in order: whoever reads the properties decides which one counts.
std::vector<TxtProperty> parse_txt_properties(const std::vector<std::string>& strings);

}  // namespace ardenfell::mdns
