// libcurl's URL parser (CURLU), for the addresses that must be read the way libcurl itself will read them
// when it connects: normalised, relative references resolved, the scheme's default port known. A handle that
// frees itself, and its parts as texts.
#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>

#include "common/owned.hpp"

namespace ardenfell {

using CurlUrl = Owned<CURLU, curl_url_cleanup>;

// The part's text, or nothing when the address has no such part (or libcurl cannot give it).
inline std::optional<std::string> curl_url_part(CURLU* url, CURLUPart which, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK || text == nullptr)
        return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
}

}  // namespace ardenfell
