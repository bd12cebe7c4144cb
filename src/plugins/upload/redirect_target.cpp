#include "plugins/upload/redirect_target.hpp"

#include <curl/curl.h>

#include <array>
#include <memory>
#include <optional>

#include "common/ascii.hpp"

namespace ardenfell::upload {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK)
        return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
}

// Scheme, host, zone and port, the port filled in from the scheme when the address leaves it out.
std::array<std::optional<std::string>, 4> address_of(CURLU* url) {
    const auto host = part(url, CURLUPART_HOST);
    return {part(url, CURLUPART_SCHEME), host ? std::optional(ascii::to_lower(*host)) : std::nullopt,
            part(url, CURLUPART_ZONEID), part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT)};
}

}  // namespace

RedirectTarget resolve_redirect(const std::string& current_url, std::string_view location) {
    RedirectTarget target{std::string(location), false};
    UrlHandle current(curl_url());
    if (!current || curl_url_set(current.get(), CURLUPART_URL, current_url.c_str(), 0) != CURLUE_OK)
        return target;
    UrlHandle next(curl_url_dup(current.get()));
    // Set on a copy of the current address, a relative Location is resolved against it.
    if (!next || curl_url_set(next.get(), CURLUPART_URL, target.url.c_str(), 0) != CURLUE_OK)
        return target;
    if (auto resolved = part(next.get(), CURLUPART_URL))
        target.url = *resolved;
    const auto here = address_of(current.get());
    const auto there = address_of(next.get());
    target.same_address = here[0] && here[1] && here[3] && here == there;
    return target;
}

}  // namespace ardenfell::upload
