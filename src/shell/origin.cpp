/*
 * Parses an address into a lower-cased scheme, host and port, and builds from such an origin the
 * texts that WebKit's allow lists and the page compare. parse_origin only accepts a valid scheme,
 * a non-empty host and a port within 0 to 65535. resolve_url uses parse_origin to tell an absolute
 * address from a relative one, so any address it accepts passes through unchanged.
 */
#include "shell/origin.hpp"

#include <algorithm>
#include <charconv>

#include "common/ascii.hpp"
#include "common/url.hpp"

namespace ardenfell::shell {
namespace {

// -1 for any scheme other than these four. origin_text then writes every port that is not -1 for
// such a scheme.
int default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    return -1;
}

// A letter, then letters, digits, '+', '-' or '.': "svn+ssh" passes, but "1http" and "" do not.
bool is_scheme(std::string_view text) {
    if (text.empty() || !ascii::is_alpha(text[0]))
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return ascii::is_alpha(c) || ascii::is_digit(c) || c == '+' || c == '-' || c == '.';
    });
}

}  // namespace

std::optional<Origin> parse_origin(std::string_view url) {
    const auto parts = url::split(url);
    if (!parts || !is_scheme(parts->scheme))
        return std::nullopt;
    const auto host_port = url::split_authority(parts->authority);
    if (!host_port || host_port->host.empty())
        return std::nullopt;
    Origin origin;
    origin.scheme = ascii::to_lower(parts->scheme);
    origin.host = ascii::to_lower(host_port->host);
    const std::string_view port = host_port->port;
    if (port.empty()) {
        origin.port = default_port(origin.scheme);
    } else {
        int value = 0;
        // Rejects text that is not wholly digits ("80a"), a negative value ("-1"), a value above
        // 65535, and a value that overflows an int (ec is not errc()).
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (ec != std::errc() || end != port.data() + port.size() || value < 0 || value > 65535)
            return std::nullopt;
        origin.port = value;
    }
    return origin;
}

std::string resolve_url(std::string_view base, std::string_view relative) {
    if (parse_origin(relative))
        return std::string(relative);
    std::string out(base);
    if (!relative.empty() && relative.front() == '/') {
        // Root-relative: keep the scheme and authority of the base.
        if (const auto parts = url::split(out)) {
            if (const auto path = out.find('/', parts->origin.size()); path != std::string::npos)
                out.erase(path);
        }
        return out + std::string(relative);
    }
    if (out.empty() || out.back() != '/')
        out.push_back('/');
    return out + std::string(relative);
}

std::string origin_pattern(const Origin& origin) {
    return origin.scheme + "://" + origin.host + "/*";
}

std::string origin_text(const Origin& origin) {
    std::string text = origin.scheme + "://" + origin.host;
    if (origin.port >= 0 && origin.port != default_port(origin.scheme))
        text += ":" + std::to_string(origin.port);
    return text;
}

}  // namespace ardenfell::shell
