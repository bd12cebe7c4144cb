// How a request target becomes an embedded asset and its content type; no I/O here.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/config.hpp"

namespace ardenfell::localhost {

struct AssetAnswer {
    unsigned status = 200;
    std::vector<std::uint8_t> body;
    std::optional<std::string> content_type;  // absent only for the empty error answer
};

// The requested path of a target: the URI's path (query and fragment dropped), one trailing slash removed,
// percent-decoded, without its leading slash; "index.html" when nothing is left.
std::string requested_path(std::string_view target);

// The asset-table key of a requested path: segments split at "/" and "\", empty and "." segments dropped.
std::string asset_key(std::string_view path);

// Sniffs the body's signature (unless the path ends in ".svg"), else the path's extension.
std::string content_type_for(std::string_view path, std::span<const std::uint8_t> body);

// Looks the target up with its fallbacks; a fallback reports one line naming the path.
AssetAnswer answer_for(const shell::AssetLookup& lookup, std::string_view target,
                       const std::function<void(std::string_view line)>& report);

// Whether the answer goes out with chunked transfer coding. `version` is 10 or 11; `te` is the TE header.
bool use_chunked(unsigned version, std::optional<std::string_view> te, std::size_t body_size);

// The HTTP date form: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string http_date(std::chrono::system_clock::time_point time);

// `bytes` as valid UTF-8: each invalid sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace ardenfell::localhost
