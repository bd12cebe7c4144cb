/*
 * Tests parse_origin, which turns a URL into its scheme, host and port. It lowercases the scheme
 * and host, fills in port 80 for http and 443 for https, and drops any user part. It yields
 * nothing when there is no scheme and host, or when the port is not a number up to 65535. Also
 * tests resolve_url and two ways of writing an Origin as text.
 */
#include "shell/origin.hpp"

#include <gtest/gtest.h>

namespace ardenfell::shell {
namespace {

TEST(Origin, ParsesSchemeHostAndPort) {
    struct Case {
        std::string url;
        std::optional<Origin> expected;
    };
    // "99999" is refused because it is above 65535, and "12x" because it is not all digits.
    const std::vector<Case> cases = {
        {"http://localhost:15873/", Origin{"http", "localhost", 15873}},
        {"http://localhost:15873/index.html?x#y", Origin{"http", "localhost", 15873}},
        {"HTTP://LocalHost:15873", Origin{"http", "localhost", 15873}},
        {"http://localhost/", Origin{"http", "localhost", 80}},
        {"https://example.invalid/x", Origin{"https", "example.invalid", 443}},
        {"http://127.0.0.1:9/", Origin{"http", "127.0.0.1", 9}},
        {"http://[::1]:8080/", Origin{"http", "[::1]", 8080}},
        {"http://user@localhost:1/", Origin{"http", "localhost", 1}},
        {"about:blank", std::nullopt},
        {"index.html", std::nullopt},
        {"", std::nullopt},
        {"http://localhost:99999/", std::nullopt},
        {"http://localhost:12x/", std::nullopt},
        {"http:///path", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_origin(c.url), c.expected) << c.url;
    }
}

// Two origins are equal only when scheme, host and port all agree.
TEST(Origin, DifferentPortsOrHostsAreDifferentOrigins) {
    EXPECT_NE(parse_origin("http://localhost:1000/"), parse_origin("http://localhost:1001/"));
    EXPECT_NE(parse_origin("http://localhost:1000/"), parse_origin("http://127.0.0.1:1000/"));
    EXPECT_NE(parse_origin("http://localhost:1000/"), parse_origin("https://localhost:1000/"));
}

TEST(Origin, ResolvesTheWindowAddressAgainstTheBase) {
    // A relative name and a rooted one both land under the base. A full URL replaces the base.
    EXPECT_EQ(resolve_url("http://localhost:15873/", "index.html"), "http://localhost:15873/index.html");
    EXPECT_EQ(resolve_url("http://localhost:15873/", "/index.html"), "http://localhost:15873/index.html");
    EXPECT_EQ(resolve_url("http://localhost:15873/", "http://other:1/x"), "http://other:1/x");
}

TEST(Origin, WritesThePatternAndTheOriginText) {
    const Origin base{"http", "localhost", 15873};
    // The pattern leaves out the port, so it matches the host on any port.
    EXPECT_EQ(origin_pattern(base), "http://localhost/*");
    EXPECT_EQ(origin_text(base), "http://localhost:15873");
    // Port 80 is left out of the text because it is the default for http.
    EXPECT_EQ(origin_text(Origin{"http", "localhost", 80}), "http://localhost");
}

}  // namespace
}  // namespace ardenfell::shell
