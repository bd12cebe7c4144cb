/*
 * Runs one blocking libcurl GET per http_get call. A Transfer on the stack is shared by the header
 * and body callbacks: on_header collects the final answer's head, and on_body hands that head to
 * on_head before the first chunk and then each chunk to on_chunk. A callback that returns false
 * makes the curl callback return 0, which aborts the transfer. The stopped flag lets the result be
 * HttpStopped rather than a transport failure. parse_content_length reads the length header's text
 * strictly.
 */
#include "updater/http_client.hpp"

#include <curl/curl.h>

#include <cstring>

#include "common/ascii.hpp"
#include "common/text.hpp"
#include "libcurl/handles.hpp"
#include "libcurl/socket.hpp"

namespace ardenfell::updater {
namespace {

// Points at the caller's callbacks, so it is valid only while http_get runs.
struct Transfer {
    const std::function<bool(const ResponseHead&)>* on_head;
    const std::function<bool(std::span<const std::uint8_t>)>* on_chunk;
    CURL* curl = nullptr;
    ResponseHead head;
    // Keeps only the first Content-Length line of the current answer; later duplicates are
    // ignored.
    bool head_seen_content_length = false;
    // Ensures on_head runs at most once per transfer, whether from the first body chunk or after
    // perform ends.
    bool head_delivered = false;
    bool stopped = false;

    bool deliver_head() {
        if (head_delivered)
            return true;
        head_delivered = true;
        // The status comes from curl at delivery time, not from the header lines collected.
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
        if (!(*on_head)(head)) {
            stopped = true;
            return false;
        }
        return true;
    }
};

// Must return n: any other count makes libcurl abort the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    std::string line(data, n);
    // Each answer (redirects included) starts with its status line: only the final one's headers count.
    if (line.starts_with("HTTP/")) {
        t->head = ResponseHead{};
        t->head_seen_content_length = false;
        return n;
    }
    const auto colon = line.find(':');
    // Lines without a colon, such as the blank line ending a head, are skipped; the name is
    // matched case-insensitively after trimming.
    if (colon != std::string::npos && !t->head_seen_content_length) {
        const std::string_view text = line;
        if (ascii::iequals(strings::trim(text.substr(0, colon)), "content-length")) {
            t->head.content_length = strings::trim(text.substr(colon + 1));
            t->head_seen_content_length = true;
        }
    }
    return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // The first body bytes come after the final answer's head (bodies of followed redirects are skipped).
    if (!t->deliver_head())
        return 0;
    if (!(*t->on_chunk)(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), n))) {
        t->stopped = true;
        return 0;
    }
    return n;
}

}  // namespace

std::string api_error_text(const std::string& description) {
    return "Updater API error: " + description;
}

// One optional '+' followed only by digits; "", "+", "-1" and " 5" are rejected.
std::optional<std::uint64_t> parse_content_length(const std::string& text) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '+')
        ++i;
    if (i >= text.size())
        return std::nullopt;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Rejects value*10+digit overflowing u64: "18446744073709551615" is accepted,
        // "18446744073709551616" is not (value 1844674407370955161 exceeds (MAX-6)/10).
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

HttpOutcome http_get(const HttpRequest& request, const std::function<bool(const ResponseHead&)>& on_head,
                     const std::function<bool(std::span<const std::uint8_t>)>& on_chunk) {
    init_curl_once();
    const CurlEasy curl(curl_easy_init());
    if (!curl)
        return HttpFailed{HttpFailed::Stage::Preparing, "could not prepare the HTTP client"};
    curl_slist* list = nullptr;
    for (const auto& h : request.headers)
        list = curl_slist_append(list, h.c_str());
    // The header list is freed by CurlSlist when http_get returns, after perform no longer needs
    // it.
    const CurlSlist headers(list);

    Transfer t{&on_head, &on_chunk, curl.get(), {}};
    // libcurl writes its detailed failure text here; it is appended to the message below when
    // non-empty.
    char errbuf[CURL_ERROR_SIZE] = {0};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    // Keeps libcurl from using signals.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    use_close_on_exec_sockets(c);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, request.max_redirects);
    // Only web addresses, also after a redirect.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    // Both the peer certificate and the host name are verified.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.ca_file.empty())
        curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

    const CURLcode rc = curl_easy_perform(c);
    // Checked before rc because a callback's stop also ends perform with a curl error, which must
    // not be reported as a transport failure.
    if (t.stopped)
        return HttpStopped{};
    if (rc != CURLE_OK) {
        // The prefix tells whether the failure came before the final head was delivered or while
        // its body was being read.
        std::string text = (t.head_delivered ? "error reading the response body from url ("
                                             : "error sending request for url (") +
                           request.url + "): " + curl_easy_strerror(rc);
        if (errbuf[0] != '\0')
            text += ": " + std::string(errbuf);
        return HttpFailed{HttpFailed::Stage::Exchange, std::move(text)};
    }
    // An answer without body bytes: its head has not been handed over yet.
    if (!t.deliver_head())
        return HttpStopped{};
    return HttpCompleted{};
}

}  // namespace ardenfell::updater
