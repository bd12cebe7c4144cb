// The parts of the request mapping that HTTP cannot reach: the diagnostic line and invalid UTF-8.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "plugins/localhost/asset_request.hpp"

namespace ardenfell::localhost {
namespace {

// Turns text into the byte vector that a lookup returns.
std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// The table holds only /index.html, yet "/control" gets 200. A single report line names the key
// without its slash and its .html fallback, while a direct hit reports nothing.
TEST(AssetRequest, AFallbackNamesThePathAndItsHtmlFallback) {
    const std::map<std::string, std::vector<std::uint8_t>> table = {{"/index.html", bytes("<html></html>")}};
    auto lookup = [&](std::string_view key) -> std::optional<std::vector<std::uint8_t>> {
        auto it = table.find(std::string(key));
        if (it == table.end())
            return std::nullopt;
        return it->second;
    };
    std::vector<std::string> reported;
    const auto report = [&](std::string_view line) { reported.emplace_back(line); };
    auto answer = answer_for(lookup, "/control", report);
    EXPECT_EQ(answer.status, 200u);
    EXPECT_EQ(reported, (std::vector<std::string>{"Asset `control` not found; fallback to control.html"}));

    reported.clear();
    answer_for(lookup, "/index.html", report);
    EXPECT_TRUE(reported.empty());
}

TEST(AssetRequest, NoAssetAtAllGivesAnEmpty500) {
    // When not even the index can be found, the answer is 500 with an empty body and no content
    // type.
    auto answer = answer_for([](std::string_view) { return std::nullopt; }, "/", [](std::string_view) {});
    EXPECT_EQ(answer.status, 500u);
    EXPECT_TRUE(answer.body.empty());
    EXPECT_FALSE(answer.content_type);
}

TEST(AssetRequest, RequestedPaths) {
    // The empty path and "/" map to index.html, and a single trailing slash is dropped. Query and
    // fragment are removed. Percent escapes are decoded, while "+" and a malformed escape are kept
    // as they are. An absolute URI gives its path, and a target that cannot be parsed as a URI is
    // used whole.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/", "index.html"},
        {"", "index.html"},
        {"/a/b/", "a/b"},
        {"/a//", "a/"},  // only one slash is removed
        {"/x?y=1#z", "x"},
        {"/%41b", "Ab"},
        {"/a+b", "a+b"},
        {"/%zz", "%zz"},
        {"/%FF", "\xEF\xBF\xBD"},  // not UTF-8: the replacement character
        {"http://localhost:1/a?b", "a"},
        {"/\xC3\xA9?q", "\xC3\xA9?q"},  // not a URI: used whole, query included
    };
    for (const auto& [target, path] : cases)
        EXPECT_EQ(requested_path(target), path) << target;
}

TEST(AssetRequest, AbsoluteFormTargetsGiveTheirPath) {
    // An absolute form with no path falls back to index.html. The scheme is matched regardless of
    // case, and userinfo is accepted.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://localhost:1", "index.html"},
        {"http://localhost:1?q=/x", "index.html"},
        {"HTTP://user@localhost:1/a/b/#f", "a/b"},
        {"http://", "index.html"},
    };
    for (const auto& [target, path] : cases)
        EXPECT_EQ(requested_path(target), path) << target;
}

TEST(AssetRequest, Keys) {
    // Keys get a leading slash. Backslashes become slashes, repeated slashes collapse, and "."
    // segments are dropped.
    EXPECT_EQ(asset_key("index.html"), "/index.html");
    EXPECT_EQ(asset_key("assets//x.js"), "/assets/x.js");
    EXPECT_EQ(asset_key("assets\\x.js"), "/assets/x.js");
    EXPECT_EQ(asset_key("./assets/./x.js"), "/assets/x.js");
    EXPECT_EQ(asset_key("a/../b"), "/a/../b");  // two dots stay a segment
}

TEST(AssetRequest, Utf8Lossy) {
    // Each overlong or surrogate byte gets its own replacement, whereas a cut-off valid prefix
    // gets one replacement in total.
    EXPECT_EQ(utf8_lossy("a\xE2\x84\xA2"), "a\xE2\x84\xA2");
    EXPECT_EQ(utf8_lossy("a\xE2\x84"), "a\xEF\xBF\xBD");            // a cut sequence is one replacement
    EXPECT_EQ(utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong forms byte by byte
    EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogates
}

TEST(AssetRequest, HttpDate) {
    // Checks the fixed GMT date format used in HTTP headers, against a known instant.
    EXPECT_EQ(http_date(std::chrono::system_clock::from_time_t(784111777)), "Sun, 06 Nov 1994 08:49:37 GMT");
}

}  // namespace
}  // namespace ardenfell::localhost
