// The record handed to the page for every resolved device service, and its JSON form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mdns/events.hpp"

namespace ardenfell::app::discovery {

using TxtProperties = std::unordered_map<std::string, std::string>;

// Members in this order; the JSON form keeps it.
struct MdnsEntry {
    std::string name;  // full instance name, e.g. "Amp 1._mrwconnect._tcp.local."
    std::string host;  // SRV target, e.g. "amp1.local."
    std::uint16_t port = 0;
    std::vector<std::string> addresses;  // in the order the library's address set gives them
    TxtProperties properties;            // unordered: readers look keys up
};

// One text per address: IPv4 dotted, IPv6 in its RFC 5952 form, "%index" for a non-zero scope.
std::vector<std::string> collect_addresses(const std::vector<mdns::ScopedAddress>& addresses);

// Fills `properties` from the TXT list: a bare key or a value that is not UTF-8 gives "", the last of
// repeated keys wins.
void collect_txt_properties(const std::vector<mdns::TxtProperty>& txt, TxtProperties& properties);

// Text forms used above, exposed for tests.
std::string address_text(const mdns::ScopedAddress& address);

// The compact JSON form: {"name":..,"host":..,"port":..,"addresses":[..],"properties":{..}}. Texts are
// written as shell::write_ordered_json writes them: quote, backslash and control characters escaped, text
// other than ASCII as it stands, bytes that are not UTF-8 as U+FFFD, so the text stays valid JSON.
std::string to_json(const MdnsEntry& entry);
// One text as a JSON string, written the same way.
std::string json_string(std::string_view text);

}  // namespace ardenfell::app::discovery
