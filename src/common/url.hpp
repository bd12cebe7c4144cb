// The parts of an absolute hierarchical address ("scheme://authority/path?query#fragment") as they are
// written: no case folding, no decoding, nothing checked beyond the "://". Each caller checks what it needs
// (a valid scheme, an authority, a port in range), since they do not all need the same.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace ardenfell::url {

// Views into the address that was split.
struct Parts {
    std::string_view scheme;     // before the first "://"; may be empty
    std::string_view authority;  // after it, up to the first "/", "?" or "#"; may be empty
    std::string_view origin;     // "scheme://authority", the address up to `rest`
    std::string_view rest;       // the path, query and fragment; may be empty
};

// Nothing when `address` holds no "://".
inline std::optional<Parts> split(std::string_view address) {
    const auto separator = address.find("://");
    if (separator == std::string_view::npos)
        return std::nullopt;
    const std::string_view after = address.substr(separator + 3);
    const std::string_view authority = after.substr(0, after.find_first_of("/?#"));
    const std::size_t rest_at = separator + 3 + authority.size();
    return Parts{address.substr(0, separator), authority, address.substr(0, rest_at),
                 address.substr(rest_at)};
}

struct HostPort {
    std::string_view host;  // an IPv6 literal keeps its brackets; may be empty
    std::string_view port;  // the text after the host's ":"; empty when there is none or nothing follows it
};

// The host and port of an authority, the user info (up to the last "@") left out. Nothing when a "[" is never
// closed, or something other than ":" follows the "]".
inline std::optional<HostPort> split_authority(std::string_view authority) {
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && after.front() != ':')
            return std::nullopt;
        return HostPort{authority.substr(0, close + 1), after.empty() ? after : after.substr(1)};
    }
    const auto colon = authority.rfind(':');
    if (colon == std::string_view::npos)
        return HostPort{authority, {}};
    return HostPort{authority.substr(0, colon), authority.substr(colon + 1)};
}

}  // namespace ardenfell::url
