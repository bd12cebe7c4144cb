/*
 * Tables of addresses fix how split and split_authority cut text. split looks for the first "://".
 * It takes the text before it as scheme and the text after it, up to the first '/', '?' or '#', as
 * authority. origin runs from the scheme through the authority, and rest is the remainder. Case is
 * kept and nothing else is checked. split_authority drops user info up to the last '@', keeps a
 * bracketed host whole and splits the rest at the last colon, leaving the port text unchecked.
 */
#include "common/url.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ardenfell::url {
namespace {

TEST(UrlSplit, GivesSchemeAuthorityAndRestAsWritten) {
    struct Case {
        std::string_view address;
        std::string_view scheme, authority, origin, rest;
    };
    const Case cases[] = {
        {"http://localhost:15873/index.html?x#y", "http", "localhost:15873", "http://localhost:15873",
         "/index.html?x#y"},
        {"HTTPS://User@Host.Example:8443", "HTTPS", "User@Host.Example:8443",
         "HTTPS://User@Host.Example:8443", ""},
        {"http://h?q/x", "http", "h", "http://h", "?q/x"},
        {"http://h#f/x", "http", "h", "http://h", "#f/x"},
        {"http://[::1]:80/", "http", "[::1]:80", "http://[::1]:80", "/"},
        {"http:///path", "http", "", "http://", "/path"},
        {"http://", "http", "", "http://", ""},
        {"://host/x", "", "host", "://host", "/x"},
        {"a b://c d/e", "a b", "c d", "a b://c d", "/e"},  // nothing is checked but the separator
        {"x://a://b/c", "x", "a:", "x://a:", "//b/c"},
    };
    for (const auto& c : cases) {
        const auto parts = split(c.address);
        ASSERT_TRUE(parts) << c.address;
        EXPECT_EQ(parts->scheme, c.scheme) << c.address;
        EXPECT_EQ(parts->authority, c.authority) << c.address;
        EXPECT_EQ(parts->origin, c.origin) << c.address;
        EXPECT_EQ(parts->rest, c.rest) << c.address;
    }
    // None of these contains "://": "http:/x" has one slash and "http:" none, so split gives
    // nothing.
    for (std::string_view address : {"", "about:blank", "index.html", "/index.html", "http:/x", "http:"})
        EXPECT_FALSE(split(address)) << address;
}

TEST(UrlSplit, GivesHostAndPortOfAnAuthority) {
    struct Case {
        std::string_view authority;
        std::optional<std::pair<std::string_view, std::string_view>> host_port;
    };
    // After a closing bracket only ':' or the end may follow. "[::1]x" and "[::1]8080" therefore
    // fail, as does "[::1" with no closing bracket. Unbracketed text is split at its last colon,
    // so "a:b:c" gives host "a:b" and port "c", and an empty authority gives two empty parts.
    const Case cases[] = {
        {"localhost:15873", {{"localhost", "15873"}}},
        {"localhost", {{"localhost", ""}}},
        {"localhost:", {{"localhost", ""}}},
        {"user:secret@host:1", {{"host", "1"}}},
        {"a@b@host", {{"host", ""}}},
        {"[::1]:8080", {{"[::1]", "8080"}}},
        {"[fe80::1%25eth0]", {{"[fe80::1%25eth0]", ""}}},
        {"[::1]:", {{"[::1]", ""}}},
        {"host:12x", {{"host", "12x"}}},  // the caller reads the port
        {"a:b:c", {{"a:b", "c"}}},
        {":80", {{"", "80"}}},
        {"", {{"", ""}}},
        {"[::1", std::nullopt},
        {"[::1]x", std::nullopt},
        {"[::1]8080", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parts = split_authority(c.authority);
        // Presence is asserted first, so host_port is dereferenced only when both sides hold a
        // value.
        ASSERT_EQ(parts.has_value(), c.host_port.has_value()) << c.authority;
        if (parts) {
            EXPECT_EQ(parts->host, c.host_port->first) << c.authority;
            EXPECT_EQ(parts->port, c.host_port->second) << c.authority;
        }
    }
}

}  // namespace
}  // namespace ardenfell::url
