// The updater's HTTP GET over libcurl: TLS verified (system store, or a given CA file), redirects limited,
// the body handed over chunk by chunk as the transport delivers it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace ardenfell::updater {

// The fixed User-Agent of every updater request.
inline constexpr const char* kUserAgent = "ardenfell-control-center-updater/1";

// Failures of the HTTP layer as the updater reports them: a fixed prefix and the layer's description.
std::string api_error_text(const std::string& description);

struct HttpRequest {
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    long max_redirects = 10;
    std::string ca_file;  // empty: the system's trust store
};

struct ResponseHead {
    long status = 0;
    std::optional<std::string> content_length;  // the first Content-Length header of the final answer
};

// How a GET ended: one of three states, so an outcome is never both answered and failed.
struct HttpCompleted {};  // the final answer arrived whole; its head went to on_head, its body to on_chunk
struct HttpStopped {};    // a callback asked to stop
struct HttpFailed {
    enum class Stage {
        Preparing,  // the HTTP client could not be prepared; nothing was sent
        Exchange,   // the transport failed, before the final answer's head or during its body
    };
    Stage stage;
    std::string text;  // the HTTP layer's description
};
using HttpOutcome = std::variant<HttpCompleted, HttpStopped, HttpFailed>;

// Performs the GET. `on_head` runs once with the final answer's head (return false to stop); `on_chunk` runs
// for every body chunk (return false to stop).
HttpOutcome http_get(const HttpRequest& request, const std::function<bool(const ResponseHead&)>& on_head,
                     const std::function<bool(std::span<const std::uint8_t>)>& on_chunk);

// "+123" or "123" within u64; anything else is not a length.
std::optional<std::uint64_t> parse_content_length(const std::string& text);

}  // namespace ardenfell::updater
