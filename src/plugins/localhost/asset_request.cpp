/*
 * Turns an HTTP request target into an asset answer and decides how the reply is framed.
 * answer_for reduces the target to a relative path with requested_path and normalises it into a
 * lookup key with asset_key. When the lookup finds nothing it tries fallback names, then picks the
 * content type by sniffing the body before falling back to the extension. use_chunked chooses
 * chunked transfer from the TE header and the body size, and http_date formats a time for a Date
 * header.
 */
#include "plugins/localhost/asset_request.hpp"

#include "common/ascii.hpp"
#include "common/percent.hpp"
#include "common/text.hpp"
#include "common/url.hpp"
#include "common/utf8.hpp"

#include <algorithm>
#include <cstdio>

namespace ardenfell::localhost {
namespace {

// Bytes that make a request target fail to parse as a URI.
bool unparseable_byte(unsigned char c) {
    // One such byte rejects the whole target: control bytes, space, any non-ASCII byte and three
    // delimiters.
    return c <= 0x20 || c >= 0x7F || c == '<' || c == '>' || c == '`';
}

// The path of the target when it parses as a URI (origin form or absolute form), else nothing.
std::optional<std::string_view> uri_path(std::string_view target) {
    // When this gives nothing, callers use the raw target unchanged.
    if (target.empty() ||
        std::any_of(target.begin(), target.end(), [](char c) { return unparseable_byte(c); })) {
        return std::nullopt;
    }
    std::string_view rest = target;
    // Origin form starts with '/', and "*" is kept as it is. Any other target must split with a
    // non-empty scheme and is reduced to its rest.
    if (rest.front() != '/' && rest != "*") {
        const auto parts = url::split(rest);
        if (!parts || parts->scheme.empty())
            return std::nullopt;
        if (parts->authority.empty() && !parts->rest.empty())
            return std::nullopt;  // a path with no authority before it
        rest = parts->rest;
    }
    // The query and fragment are cut off, so "/a/b?x=1#top" gives "/a/b".
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.empty())
        return std::string_view("/");
    return rest;
}

bool html_opening_at(std::span<const std::uint8_t> body) {
    static constexpr std::string_view kOpenings[] = {
        "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
        "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};
    std::size_t start = 0;
    while (start < body.size() && (body[start] == ' ' || body[start] == '\t' || body[start] == '\n' ||
                                   body[start] == '\f' || body[start] == '\r')) {
        ++start;
    }
    for (auto opening : kOpenings) {
        // The opening needs one byte after it, which must be a space or '>'. So "<br>" and "<b "
        // match, but "<Bx" does not, and neither does an opening at the very end of the body.
        if (body.size() < start + opening.size() + 1)
            continue;
        const bool same = ascii::iequals(
            std::string_view(reinterpret_cast<const char*>(body.data() + start), opening.size()), opening);
        const auto next = body[start + opening.size()];
        if (same && (next == ' ' || next == '>'))
            return true;
    }
    return false;
}

std::optional<std::string> sniff(std::span<const std::uint8_t> body) {
    using namespace std::string_view_literals;
    const std::string_view head = strings::as_text(body);
    // Fonts and images are recognised by fixed leading signatures, and HTML openings are checked
    // last.
    if (head.starts_with("wOFF\x00\x01\x00\x00"sv) || head.starts_with("wOF2\x00\x01\x00\x00"sv))
        return "application/font-woff";
    if (head.starts_with("\x89PNG\r\n\x1A\n"sv))
        return "image/png";
    if (head.starts_with("\xFF\xD8\xFF"sv))
        return "image/jpeg";
    if (head.starts_with("GIF87a"sv) || head.starts_with("GIF89a"sv))
        return "image/gif";
    if (html_opening_at(body))
        return "text/html";
    return std::nullopt;
}

std::string by_extension(std::string_view path) {
    auto dot = path.rfind('.');
    // With no dot the whole path is compared as the extension. The match is case-sensitive:
    // "app.js" gives text/javascript, but "app.JS" and unknown extensions give text/html.
    std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
    if (ext == "css" || ext == "less" || ext == "sass" || ext == "styl")
        return "text/css";
    if (ext == "csv")
        return "text/csv";
    if (ext == "html")
        return "text/html";
    if (ext == "ico")
        return "image/vnd.microsoft.icon";
    if (ext == "js" || ext == "mjs")
        return "text/javascript";
    if (ext == "json")
        return "application/json";
    if (ext == "jsonld")
        return "application/ld+json";
    if (ext == "mp4")
        return "video/mp4";
    if (ext == "bin")
        return "application/octet-stream";
    if (ext == "rtf")
        return "application/rtf";
    if (ext == "svg")
        return "image/svg+xml";
    if (ext == "txt")
        return "text/plain";
    return "text/html";
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    return utf8::lossy(bytes);
}

std::string requested_path(std::string_view target) {
    // The trailing '/' is dropped before percent-decoding and the first character is removed after
    // it, so "/docs/" gives "docs" and "/" gives "index.html".
    std::string_view path = uri_path(target).value_or(target);
    if (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    std::string decoded = utf8_lossy(percent::decode(path));
    if (decoded.empty())
        return "index.html";
    return decoded.substr(1);
}

std::string asset_key(std::string_view path) {
    std::string key;
    std::size_t start = 0;
    // The test uses <= so the segment after the last separator, or the whole path when there is
    // none, is still read.
    while (start <= path.size()) {
        auto end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = path.size();
        auto segment = path.substr(start, end - start);
        // Empty and "." segments are dropped, and both separators count, so "a\\.\\b//c" gives
        // "/a/b/c" and an empty path gives "/".
        if (!segment.empty() && segment != ".") {
            key.push_back('/');
            key.append(segment);
        }
        start = end + 1;
    }
    return key.empty() ? "/" : key;
}

std::string content_type_for(std::string_view path, std::span<const std::uint8_t> body) {
    // An .svg path is never sniffed, so a body that matches an HTML opening cannot turn it into
    // text/html.
    if (!path.ends_with(".svg")) {
        if (auto sniffed = sniff(body))
            return *sniffed;
    }
    return by_extension(path);
}

AssetAnswer answer_for(const shell::AssetLookup& lookup, std::string_view target,
                       const std::function<void(std::string_view line)>& report) {
    const std::string path = requested_path(target);
    std::string key = asset_key(path);
    auto body = lookup(key);
    if (!body) {
        report("Asset `" + path + "` not found; fallback to " + path + ".html");
        // Candidates are tried in this order and the first found wins. key keeps the winning name,
        // so the .html test below sees the fallback's name.
        for (const std::string& candidate :
             {path + ".html", path + "/index.html", std::string("index.html")}) {
            key = asset_key(candidate);
            body = lookup(key);
            if (body)
                break;
        }
    }
    AssetAnswer answer;
    // When nothing is found, the answer has status 500 and no body or content type.
    if (!body) {
        answer.status = 500;
        return answer;
    }
    if (key.ends_with(".html")) {
        std::string text =
            utf8_lossy(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
        body->assign(text.begin(), text.end());
    }
    // The type follows the requested path, not the fallback key. So "about" served from
    // "about.html" is sniffed, and with no extension it still falls to text/html.
    answer.content_type = content_type_for(path, *body);
    answer.body = std::move(*body);
    return answer;
}

bool use_chunked(unsigned version, std::optional<std::string_view> te, std::size_t body_size) {
    // A version below 11 never gets chunked, whatever the header says.
    if (version < 11)
        return false;
    if (te) {
        struct Coding {
            std::string_view name;
            double q;
        };
        std::vector<Coding> codings;
        std::string_view rest = *te;
        while (!rest.empty()) {
            auto comma = rest.find(',');
            std::string_view item = rest.substr(0, comma);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            auto semicolon = item.find(';');
            // Each comma-separated item is a coding name followed by ';' parameters. Only q= is
            // read, and a coding without one weighs 1.0.
            Coding coding{strings::trim(item.substr(0, semicolon), " \t"), 1.0};
            while (semicolon != std::string_view::npos) {
                std::string_view params = item.substr(semicolon + 1);
                semicolon = params.find(';');
                std::string_view param = strings::trim(params.substr(0, semicolon), " \t");
                item = params;
                if (param.size() > 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=') {
                    try {
                        coding.q = std::stod(std::string(param.substr(2)));
                    } catch (...) {
                        // A q value that does not parse counts as 0, which turns that coding off.
                        coding.q = 0;
                    }
                }
            }
            if (!coding.name.empty())
                codings.push_back(coding);
        }
        // Sorted by q from highest, with ties keeping header order. The first coding with q above
        // 0 that names chunked or identity decides, so "identity;q=0.5, chunked" gives true.
        std::stable_sort(codings.begin(), codings.end(),
                         [](const Coding& a, const Coding& b) { return a.q > b.q; });
        for (const auto& coding : codings) {
            if (coding.q <= 0)
                continue;
            if (ascii::iequals(coding.name, "chunked"))
                return true;
            if (ascii::iequals(coding.name, "identity"))
                return false;
        }
    }
    // With no header, or no deciding coding in it, a body of 32768 bytes or more is sent chunked.
    return body_size >= 32768;
}

std::string http_date(std::chrono::system_clock::time_point time) {
    static constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    using namespace std::chrono;
    // The day count gives the date and weekday, and the remainder gives the time of day.
    // system_clock counts UTC, which is why the text ends in GMT.
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{floor<seconds>(time - day)};
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02u %s %04d %02ld:%02ld:%02ld GMT",
                  kWeekdays[weekday{day}.c_encoding()], unsigned(date.day()),
                  kMonths[unsigned(date.month()) - 1], int(date.year()), long(clock.hours().count()),
                  long(clock.minutes().count()), long(clock.seconds().count()));
    return text;
}

}  // namespace ardenfell::localhost
