#include "app/startup/update_channel.hpp"

namespace ardenfell::app {
namespace {

// Splits "scheme://authority/rest" into its origin ("scheme://authority") and the rest ("/rest").
bool split_origin(const std::string& url, std::string& origin, std::string& rest) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string::npos || scheme_end == 0)
        return false;
    const auto authority_end = url.find_first_of("/?#", scheme_end + 3);
    origin = url.substr(0, authority_end);
    rest = authority_end == std::string::npos ? "" : url.substr(authority_end);
    return origin.size() > scheme_end + 3;
}

}  // namespace

Result<void> point_endpoints_at(std::vector<std::string>& endpoints, const std::string& base_url) {
    std::string base_origin, base_rest;
    if (!split_origin(base_url, base_origin, base_rest) || (!base_rest.empty() && base_rest != "/")) {
        return fail("invalid pre-release base address: " + base_url);
    }
    for (auto& endpoint : endpoints) {
        std::string origin, rest;
        if (!split_origin(endpoint, origin, rest))
            return fail("invalid update endpoint: " + endpoint);
        endpoint = base_origin + rest;
    }
    return {};
}

}  // namespace ardenfell::app
