// Multicast DNS over real UDP sockets: one socket per address family bound to the mDNS port and shared with
// other responders on the machine, the groups joined on every multicast-capable interface, the arrival
// interface learnt from packet info, and the interface list read again at a fixed interval.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "mdns/transport.hpp"

namespace ardenfell::mdns {

struct UdpTransportOptions {
    std::uint16_t port = 5353;
    std::vector<std::string> interface_names;  // empty: all
    bool use_ipv4 = true;
    bool use_ipv6 = true;
    std::chrono::milliseconds poll_interval{5000};
};

std::unique_ptr<Transport> make_udp_transport(UdpTransportOptions options);

}  // namespace ardenfell::mdns
