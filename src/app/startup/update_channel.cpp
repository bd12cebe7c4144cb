#include "app/startup/update_channel.hpp"

#include "common/url.hpp"

namespace ardenfell::app {
namespace {

// Splits "scheme://authority/rest" into its origin ("scheme://authority") and the rest ("/rest").
bool split_origin(const std::string& url, std::string& origin, std::string& rest) {
    const auto parts = url::split(url);
    if (!parts || parts->scheme.empty() || parts->authority.empty())
        return false;
    origin = parts->origin;
    rest = parts->rest;
    return true;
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
