/*
 * Text helpers for update URLs: percent-decoding into UTF-8, percent-encoding a version for a URL,
 * filling an endpoint's {{...}} placeholders, and checking that a text is an absolute URL with
 * libcurl's parser.
 */
#include "updater/url_text.hpp"

#include "common/percent.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"
#include "libcurl/url.hpp"

#include <cstdint>
#include <utility>

namespace ardenfell::updater {

std::string percent_decode_lossy(std::string_view text) {
    return utf8::lossy(percent::decode(text));
}

std::string percent_encode_version(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        // Control bytes, DEL, every non-ASCII byte and '+' are encoded in uppercase hex, and the
        // rest passes unchanged: "1.0.0+b" gives "1.0.0%2Bb" and byte 0xC3 gives "%C3".
        if (b <= 0x1F || b >= 0x7F || b == '+') {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string fill_placeholders(std::string text, std::string_view current_version, std::string_view target,
                              std::string_view arch) {
    // The three placeholders are replaced in this order with the values as given; nothing is
    // encoded here.
    strings::replace_all(text, "{{current_version}}", current_version);
    strings::replace_all(text, "{{target}}", target);
    strings::replace_all(text, "{{arch}}", arch);
    return text;
}

Result<std::string> parse_absolute_url(const std::string& text) {
    CurlUrl url(curl_url());
    if (!url)
        return fail("out of memory");
    // Any scheme is a URL; a relative reference (no scheme) is refused.
    const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (rc != CURLUE_OK)
        return fail(std::string("invalid URL: ") + curl_url_strerror(rc));
    // The result is libcurl's normalised rendering of the URL, not the input text.
    auto normal = curl_url_part(url.get(), CURLUPART_URL);
    if (!normal)
        return fail("invalid URL");
    return *std::move(normal);
}

}  // namespace ardenfell::updater
