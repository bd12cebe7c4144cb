#include "shell/origin.hpp"

#include <algorithm>
#include <charconv>

#include "common/ascii.hpp"

namespace ardenfell::shell {
namespace {

int default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    return -1;
}

bool is_scheme(std::string_view text) {
    if (text.empty() || !ascii::is_alpha(text[0]))
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return ascii::is_alpha(c) || ascii::is_digit(c) || c == '+' || c == '-' || c == '.';
    });
}

}  // namespace

std::optional<Origin> parse_origin(std::string_view url) {
    auto colon = url.find("://");
    if (colon == std::string_view::npos || !is_scheme(url.substr(0, colon)))
        return std::nullopt;
    Origin origin;
    origin.scheme = ascii::to_lower(url.substr(0, colon));
    std::string_view rest = url.substr(colon + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string_view::npos)
        rest = rest.substr(at + 1);
    std::string_view host = rest;
    std::string_view port;
    if (!rest.empty() && rest.front() == '[') {
        auto close = rest.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = rest.substr(0, close + 1);
        std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            port = after.substr(1);
        }
    } else if (auto c = rest.rfind(':'); c != std::string_view::npos) {
        host = rest.substr(0, c);
        port = rest.substr(c + 1);
    }
    if (host.empty())
        return std::nullopt;
    origin.host = ascii::to_lower(host);
    if (port.empty()) {
        origin.port = default_port(origin.scheme);
    } else {
        int value = 0;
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
        auto authority = out.find("://");
        auto path = authority == std::string::npos ? std::string::npos : out.find('/', authority + 3);
        if (path != std::string::npos)
            out.erase(path);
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
