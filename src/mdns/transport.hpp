// The packet layer beneath the querier: real multicast sockets in production, an in-process fake in tests.
// Every call happens on the daemon thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "common/result.hpp"
#include "mdns/events.hpp"

namespace ardenfell::mdns {

struct Interface {
    std::uint32_t index = 0;
    std::string name;
};

class Transport {
  public:
    // interface_index: the interface the packet arrived on; source: the sender (scoped for link-local IPv6).
    using PacketHandler = std::function<void(std::span<const std::uint8_t> packet,
                                             std::uint32_t interface_index, const ScopedAddress& source)>;
    // Called when interfaces appear or vanish.
    using InterfacesHandler =
        std::function<void(const std::vector<Interface>& added, const std::vector<std::uint32_t>& removed)>;

    virtual ~Transport() = default;

    // Starts receiving on io; the first interface list is reported through on_interfaces before any packet.
    virtual ardenfell::Result<void> start(boost::asio::io_context& io, PacketHandler on_packet,
                                          InterfacesHandler on_interfaces) = 0;
    // Multicasts one message on one interface (both address families where joined).
    virtual void send(std::span<const std::uint8_t> packet, std::uint32_t interface_index) = 0;
    virtual std::vector<Interface> interfaces() const = 0;
    // Closes every socket; no handler is called afterwards.
    virtual void stop() = 0;
};

}  // namespace ardenfell::mdns
