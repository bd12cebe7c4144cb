/*
 * Turns a resolved mDNS service into the JSON text that the discovery command sends to the window.
 * Addresses become text, IPv4 dotted and IPv6 in compressed form with a scope suffix; TXT
 * properties become a key-to-string map. Values that are missing or not valid UTF-8 become empty
 * strings.
 */
#include "app/discovery/mdns_entry.hpp"

#include "common/utf8.hpp"
#include "shell/json.hpp"

#include <array>
#include <cstdio>

namespace ardenfell::app::discovery {

namespace {

std::string ipv4_text(const std::array<unsigned char, 4>& bytes) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return buffer;
}

// RFC 5952: lower-case groups without leading zeros, the first longest run of two or more zero groups as
// "::", and the dotted form for an IPv4-mapped address.
std::string ipv6_text(const std::array<unsigned char, 16>& bytes) {
    std::array<unsigned, 8> groups{};
    for (int i = 0; i < 8; ++i)
        groups[i] = (unsigned{bytes[2 * i]} << 8) | bytes[2 * i + 1];

    // An address is mapped when its first five groups are zero and the sixth is 0xffff; it is then
    // printed as ::ffff: plus the dotted IPv4 form of the last four bytes.
    bool mapped = groups[5] == 0xffff;
    for (int i = 0; i < 5 && mapped; ++i)
        mapped = groups[i] == 0;
    if (mapped)
        return "::ffff:" + ipv4_text({bytes[12], bytes[13], bytes[14], bytes[15]});

    int best_start = -1, best_length = 0;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && groups[j] == 0)
            ++j;
        // Strict > keeps the first of two equally long runs, so 1:0:0:2:0:0:3:4 becomes
        // "1::2:0:0:3:4".
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j;
    }
    // A lone zero group is not compressed and prints as "0".
    if (best_length < 2)
        best_start = -1;

    std::string text;
    // The buffer holds four hex digits at most plus the terminator.
    char buffer[8];
    for (int i = 0; i < 8; ++i) {
        if (i == best_start) {
            text += "::";
            // The loop skips the rest of the zero run, and ++i then lands on the group after it;
            // an all-zero address prints as "::".
            i += best_length - 1;
            continue;
        }
        // A colon goes only between groups, never right after "::", so 1::2 does not become 1:::2.
        if (!text.empty() && text.back() != ':')
            text += ':';
        std::snprintf(buffer, sizeof buffer, "%x", groups[i]);
        text += buffer;
    }
    return text;
}

}  // namespace

std::string address_text(const mdns::ScopedAddress& address) {
    if (address.address.is_v4())
        return ipv4_text(address.address.to_v4().to_bytes());
    std::string text = ipv6_text(address.address.to_v6().to_bytes());
    // A non-zero scope id is appended with "%", for example fe80::1%2; IPv4 addresses never get
    // one.
    if (address.scope_id != 0)
        text += "%" + std::to_string(address.scope_id);
    return text;
}

std::vector<std::string> collect_addresses(const std::vector<mdns::ScopedAddress>& addresses) {
    std::vector<std::string> texts;
    texts.reserve(addresses.size());
    for (const auto& address : addresses)
        texts.push_back(address_text(address));
    return texts;
}

void collect_txt_properties(const std::vector<mdns::TxtProperty>& txt, TxtProperties& properties) {
    for (const auto& property : txt) {
        std::string value;
        // An absent or invalid UTF-8 value becomes an empty string, but the key is kept.
        if (property.value && utf8::is_valid(*property.value))
            value = *property.value;
        // insert_or_assign lets a repeated key's later value replace the earlier one.
        properties.insert_or_assign(property.key, std::move(value));
    }
}

std::string json_string(std::string_view text) {
    // Writing a JSON string value gives the text quoted and escaped.
    return shell::write_ordered_json(shell::OrderedJson(text));
}

std::string to_json(const MdnsEntry& entry) {
    shell::OrderedJson json;
    json["name"] = entry.name;
    json["host"] = entry.host;
    json["port"] = entry.port;
    json["addresses"] = entry.addresses;
    // Starting from an explicit object makes a service with no TXT properties give {} rather than
    // null.
    auto& properties = json["properties"] = shell::OrderedJson::object();
    for (const auto& [key, value] : entry.properties)
        properties[key] = value;
    return shell::write_ordered_json(json);
}

}  // namespace ardenfell::app::discovery
