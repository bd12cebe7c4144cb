// The scheme, host and port of an address, as the bridge compares them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ardenfell::shell {

struct Origin {
    std::string scheme;  // lower case
    std::string host;    // lower case
    int port = -1;       // the scheme's default port when the address names none; -1 when unknown

    bool operator==(const Origin&) const = default;
};

// Nothing when `url` is not an absolute hierarchical address ("scheme://host...").
std::optional<Origin> parse_origin(std::string_view url);

// `relative` resolved against `base` (an absolute address whose path ends with "/"); an absolute `relative`
// is returned unchanged.
std::string resolve_url(std::string_view base, std::string_view relative);

// The URL pattern of WebKit's allow lists for the pages of `origin`: "http://localhost/*". The lists match
// scheme and host only (a port in the pattern matches nothing), so whoever uses them checks the port as well.
std::string origin_pattern(const Origin& origin);

// The serialised origin, as the page's location.origin writes it: "http://localhost:1234".
std::string origin_text(const Origin& origin);

}  // namespace ardenfell::shell
