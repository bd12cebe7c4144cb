// Whether a response comes from the link it arrived on (RFC 6762, section 11). A response sent to the mDNS
// group is from the link by definition, since no router forwards link-local multicast. A response sent to our
// own address must come from one of the arrival interface's own subnets, or from an IPv6 link-local address;
// anything else came through a router and is a stray or a forgery.
#pragma once

#include <vector>

#include <boost/asio/ip/address.hpp>

namespace ardenfell::mdns {

struct Subnet {
    boost::asio::ip::address address;  // one of the interface's own addresses
    unsigned prefix_length = 0;
};

bool from_link(const boost::asio::ip::address& source, bool sent_to_group,
               const std::vector<Subnet>& subnets);

}  // namespace ardenfell::mdns
