#include "plugins/upload/redirect_target.hpp"

#include <array>
#include <optional>

#include "common/ascii.hpp"
#include "libcurl/url.hpp"

namespace ardenfell::upload {
namespace {

// Scheme, host, zone and port, the port filled in from the scheme when the address leaves it out.
std::array<std::optional<std::string>, 4> address_of(CURLU* url) {
    const auto host = curl_url_part(url, CURLUPART_HOST);
    return {curl_url_part(url, CURLUPART_SCHEME), host ? std::optional(ascii::to_lower(*host)) : std::nullopt,
            curl_url_part(url, CURLUPART_ZONEID), curl_url_part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT)};
}

}  // namespace

RedirectTarget resolve_redirect(const std::string& current_url, std::string_view location) {
    RedirectTarget target{std::string(location), false};
    CurlUrl current(curl_url());
    if (!current || curl_url_set(current.get(), CURLUPART_URL, current_url.c_str(), 0) != CURLUE_OK)
        return target;
    CurlUrl next(curl_url_dup(current.get()));
    // Set on a copy of the current address, a relative Location is resolved against it.
    if (!next || curl_url_set(next.get(), CURLUPART_URL, target.url.c_str(), 0) != CURLUE_OK)
        return target;
    if (auto resolved = curl_url_part(next.get(), CURLUPART_URL))
        target.url = *resolved;
    const auto here = address_of(current.get());
    const auto there = address_of(next.get());
    target.same_address = here[0] && here[1] && here[3] && here == there;
    return target;
}

}  // namespace ardenfell::upload
