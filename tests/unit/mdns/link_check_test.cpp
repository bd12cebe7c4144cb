#include <gtest/gtest.h>

#include "mdns/link_check.hpp"

using namespace ardenfell::mdns;

TEST(LinkCheck, OnlyResponsesFromTheArrivalLinkCount) {
    const auto ip = [](const char* text) { return boost::asio::ip::make_address(text); };
    const std::vector<Subnet> subnets{
        {ip("10.19.1.1"), 24}, {ip("192.168.7.200"), 27}, {ip("fd00:19::1"), 64}};
    struct Case {
        const char* source;
        bool to_group;
        bool accepted;
    };
    for (const Case c : {
             Case{"10.19.1.2", false, true},       // a neighbour on the first subnet
             Case{"10.19.99.1", false, false},     // behind a router
             Case{"10.19.2.1", false, false},      // the next /24
             Case{"192.168.7.223", false, true},   // the last address of the /27
             Case{"192.168.7.224", false, false},  // the first one past it
             Case{"192.168.7.191", false, false},  // the last one before it
             Case{"fd00:19::abcd", false, true},   // inside the /64
             Case{"fd00:20::1", false, false},     // another /64
             Case{"fe80::1234", false, true},      // IPv6 link-local is always on the link
             Case{"169.254.3.4", false, false},    // IPv4 link-local on an interface without such an address
             Case{"::ffff:10.19.1.2", false, false},  // a mapped form is not the IPv4 neighbour
             Case{"203.0.113.9", true, true},         // sent to the group: nothing routes that to us
         }) {
        EXPECT_EQ(from_link(ip(c.source), c.to_group, subnets), c.accepted) << c.source;
    }
    EXPECT_FALSE(from_link(ip("10.19.1.2"), false, {}));
    // A /0 prefix takes everything of its family (a default-route-like interface address), /32 only itself.
    EXPECT_TRUE(from_link(ip("8.8.8.8"), false, {{ip("10.0.0.1"), 0}}));
    EXPECT_TRUE(from_link(ip("10.0.0.1"), false, {{ip("10.0.0.1"), 32}}));
    EXPECT_FALSE(from_link(ip("10.0.0.2"), false, {{ip("10.0.0.1"), 32}}));
}
