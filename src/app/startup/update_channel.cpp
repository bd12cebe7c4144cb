#include "app/startup/update_channel.hpp"

#include "common/url.hpp"
#include "libcurl/url.hpp"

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

// The base address parses as libcurl will read it when the check connects (a host name it accepts, a port
// in range, no blanks), and holds nothing but a scheme, a host and a port.
bool parses_as_base(const std::string& base_url) {
    const CurlUrl url(curl_url());
    if (!url ||
        curl_url_set(url.get(), CURLUPART_URL, base_url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return false;
    for (const CURLUPart extra :
         {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_QUERY, CURLUPART_FRAGMENT}) {
        if (curl_url_part(url.get(), extra))
            return false;
    }
    const auto path = curl_url_part(url.get(), CURLUPART_PATH);
    return path && *path == "/";
}

}  // namespace

Result<void> point_endpoints_at(std::vector<std::string>& endpoints, const std::string& base_url) {
    std::string base_origin, base_rest;
    if (!parses_as_base(base_url) || !split_origin(base_url, base_origin, base_rest) ||
        (!base_rest.empty() && base_rest != "/")) {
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
