/*
 * Implements the Transport over two non-blocking UDP sockets, one per address family, each bound
 * to the configured port on the wildcard address. start opens the sockets, reads the usable
 * interfaces with getifaddrs and then re-reads them on a timer every poll_interval, joining the
 * mDNS group on each interface and family it can and reporting newly usable and vanished
 * interfaces through the interfaces handler. Each socket waits for readability, drains a few
 * datagrams, drops those not from the mDNS port or not from the arrival interface's link, and
 * hands the rest to the packet handler. send multicasts on one interface's joined families; stop
 * sets a flag that every pending handler checks, then cancels the timer, leaves the groups and
 * closes the sockets.
 */
#include "mdns/udp_transport.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <system_error>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include "mdns/dns_message.hpp"
#include "mdns/link_check.hpp"

namespace ardenfell::mdns {
namespace {

// Used both for the multicast and the unicast hop limit of either family.
constexpr int kMulticastHops = 255;

// The has flags mean the interface carries an address of that family and that family is enabled in
// the options; the joined flags mean the group membership request succeeded on that family's
// socket.
struct InterfaceState {
    Interface interface;
    std::vector<Subnet> subnets;  // its own addresses with their prefix lengths
    bool has_ipv4 = false;
    bool has_ipv6 = false;
    bool joined_ipv4 = false;
    bool joined_ipv6 = false;
};

unsigned prefix_length(const sockaddr* mask) {
    if (!mask) {
        return 0;
    }
    const unsigned char* bytes = nullptr;
    std::size_t size = 0;
    if (mask->sa_family == AF_INET) {
        bytes = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr);
        size = 4;
    } else if (mask->sa_family == AF_INET6) {
        bytes =
            reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr);
        size = 16;
    }
    unsigned length = 0;
    for (std::size_t i = 0; i < size; ++i) {
        length += static_cast<unsigned>(std::popcount(static_cast<unsigned>(bytes[i])));
    }
    return length;
}

// The address is taken from the entry itself and the prefix from its netmask; entries of any other
// family give no subnet.
std::optional<Subnet> subnet_of(const ifaddrs* it) {
    if (it->ifa_addr->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
        return Subnet{boost::asio::ip::address_v4(ntohl(in->sin_addr.s_addr)),
                      prefix_length(it->ifa_netmask)};
    }
    if (it->ifa_addr->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(it->ifa_addr);
        boost::asio::ip::address_v6::bytes_type bytes;
        std::memcpy(bytes.data(), &in6->sin6_addr, 16);
        return Subnet{boost::asio::ip::address_v6(bytes), prefix_length(it->ifa_netmask)};
    }
    return std::nullopt;
}

// What getifaddrs reports, reduced to the interfaces we can use: up, multicast, not point-to-point.
std::map<std::uint32_t, InterfaceState> read_interfaces(const UdpTransportOptions& options) {
    std::map<std::uint32_t, InterfaceState> result;
    ifaddrs* list = nullptr;
    // On failure the map is empty, which the next poll treats as every interface having vanished.
    if (getifaddrs(&list) != 0) {
        return result;
    }
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_addr || !it->ifa_name) {
            continue;
        }
        const unsigned flags = it->ifa_flags;
        // Only interfaces that are up and multicast-capable and not point-to-point are kept.
        if (!(flags & IFF_UP) || !(flags & IFF_MULTICAST) || (flags & IFF_POINTOPOINT)) {
            continue;
        }
        const std::string name = it->ifa_name;
        // An empty name list selects every interface; otherwise only the listed names pass.
        if (!options.interface_names.empty() &&
            std::find(options.interface_names.begin(), options.interface_names.end(), name) ==
                options.interface_names.end()) {
            continue;
        }
        // Zero means the name resolves to no index; it is never entered, so index 0 never appears
        // in the map.
        const unsigned index = if_nametoindex(it->ifa_name);
        if (index == 0) {
            continue;
        }
        // getifaddrs lists one entry per address, so several entries of one interface merge into
        // the state under its index, collecting all their subnets.
        auto& state = result[index];
        state.interface = Interface{index, name};
        if (auto subnet = subnet_of(it)) {
            state.subnets.push_back(*subnet);
        }
        // Subnets are gathered for any family, but a family marks the interface usable only when
        // the options enable it.
        if (it->ifa_addr->sa_family == AF_INET && options.use_ipv4) {
            state.has_ipv4 = true;
        } else if (it->ifa_addr->sa_family == AF_INET6 && options.use_ipv6) {
            state.has_ipv6 = true;
        }
    }
    freeifaddrs(list);
    // An interface left with no enabled family, such as one with only link-layer entries, is
    // dropped.
    std::erase_if(result, [](const auto& item) { return !item.second.has_ipv4 && !item.second.has_ipv6; });
    return result;
}

class UdpTransport final : public Transport {
  public:
    explicit UdpTransport(UdpTransportOptions options) : options_(std::move(options)) {}
    // Stopping here makes the pending waits complete with an error or see stopped_, so no handler
    // runs on a destroyed object.
    ~UdpTransport() override { stop(); }

    ardenfell::Result<void> start(boost::asio::io_context& io, PacketHandler on_packet,
                                  InterfacesHandler on_interfaces) override {
        // Stored first because poll_interfaces below reports the first interface list through
        // on_interfaces_ before returning.
        on_packet_ = std::move(on_packet);
        on_interfaces_ = std::move(on_interfaces);
        std::string errors;
        // A family that fails to open only adds its reason to errors; start fails only when
        // neither socket opened.
        if (options_.use_ipv4) {
            if (auto fd = open_socket(AF_INET, errors)) {
                v4_.emplace(io, *fd);
            }
        }
        if (options_.use_ipv6) {
            if (auto fd = open_socket(AF_INET6, errors)) {
                v6_.emplace(io, *fd);
            }
        }
        if (!v4_ && !v6_) {
            return ardenfell::fail("cannot open an mDNS socket: " + errors);
        }
        // The timer must exist before poll_interfaces, which re-arms it at its end.
        timer_.emplace(io);
        // Polled before the reads are armed, so the first interface list is reported before any
        // packet, and interfaces_ is filled for drain's arrival check.
        poll_interfaces();
        if (v4_) {
            wait_readable(*v4_, AF_INET);
        }
        if (v6_) {
            wait_readable(*v6_, AF_INET6);
        }
        return {};
    }

    // A packet for an interface not in interfaces_ is dropped; otherwise it goes out on each
    // family joined there.
    void send(std::span<const std::uint8_t> packet, std::uint32_t interface_index) override {
        auto found = interfaces_.find(interface_index);
        if (found == interfaces_.end()) {
            return;
        }
        if (v4_ && found->second.joined_ipv4) {
            ip_mreqn request{};
            request.imr_ifindex = static_cast<int>(interface_index);
            // One socket serves every interface, so the outgoing interface is chosen before each
            // send.
            setsockopt(v4_->native_handle(), IPPROTO_IP, IP_MULTICAST_IF, &request, sizeof request);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(options_.port);
            inet_pton(AF_INET, "224.0.0.251", &to.sin_addr);
            // MSG_DONTWAIT keeps the call from blocking when the send buffer is full.
            sendto(v4_->native_handle(), packet.data(), packet.size(), MSG_DONTWAIT,
                   reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        if (v6_ && found->second.joined_ipv6) {
            const unsigned index = interface_index;
            setsockopt(v6_->native_handle(), IPPROTO_IPV6, IPV6_MULTICAST_IF, &index, sizeof index);
            sockaddr_in6 to{};
            to.sin6_family = AF_INET6;
            to.sin6_port = htons(options_.port);
            // ff02::fb is link-scoped, so the scope id names the interface it is sent on.
            to.sin6_scope_id = interface_index;
            inet_pton(AF_INET6, "ff02::fb", &to.sin6_addr);
            sendto(v6_->native_handle(), packet.data(), packet.size(), MSG_DONTWAIT,
                   reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
    }

    std::vector<Interface> interfaces() const override {
        std::vector<Interface> list;
        for (const auto& [index, state] : interfaces_) {
            list.push_back(state.interface);
        }
        return list;
    }

    // Can run more than once, as the destructor calls it again: a second run finds interfaces_
    // empty and both sockets reset.
    void stop() override {
        // Set before closing, so handlers already queued return without touching the sockets.
        stopped_ = true;
        boost::system::error_code ignored;
        if (timer_) {
            timer_->cancel(ignored);
        }
        for (auto& [index, state] : interfaces_) {
            leave(state);
        }
        interfaces_.clear();
        if (v4_) {
            v4_->close(ignored);
            v4_.reset();
        }
        if (v6_) {
            v6_->close(ignored);
            v6_.reset();
        }
    }

  private:
    // Gives the descriptor of a configured, bound socket, or appends the reason to errors and
    // gives nothing.
    std::optional<int> open_socket(int family, std::string& errors) {
        const int fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_UDP);
        if (fd < 0) {
            errors += std::string(family == AF_INET ? "IPv4: " : "IPv6: ") +
                      std::generic_category().message(errno) + "; ";
            return std::nullopt;
        }
        const int one = 1;
        // Other responders on this machine (avahi-daemon, another program) use the same port; both options
        // must be set before bind, in either start order.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
        // Room for a burst of answers (a thousand services announcing at once) while we are busy; the
        // forced variant works only with privileges, the plain one up to the system's limit.
        const int buffer = 4 << 20;
        // 4 << 20 is 4,194,304 bytes.
        if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0) {
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        }
        int bound = -1;
        if (family == AF_INET) {
            // Makes recvmsg report the arrival interface and destination address, which drain
            // reads.
            setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
            setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &kMulticastHops, sizeof kMulticastHops);
            setsockopt(fd, IPPROTO_IP, IP_TTL, &kMulticastHops, sizeof kMulticastHops);
            // Loopback delivers multicasts sent from this host to local sockets, including our
            // own.
            setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &one, sizeof one);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(options_.port);
            address.sin_addr.s_addr = htonl(INADDR_ANY);
            bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        } else {
            // Restricts this socket to IPv6, so IPv4 traffic arrives only on the IPv4 socket.
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
            setsockopt(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, &one, sizeof one);
            setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &kMulticastHops, sizeof kMulticastHops);
            setsockopt(fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &kMulticastHops, sizeof kMulticastHops);
            setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &one, sizeof one);
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_port = htons(options_.port);
            address.sin6_addr = in6addr_any;
            bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        // A failed bind closes the descriptor, so nothing leaks on the error path.
        if (bound != 0) {
            errors += std::string(family == AF_INET ? "IPv4 bind: " : "IPv6 bind: ") +
                      std::generic_category().message(errno) + "; ";
            close(fd);
            return std::nullopt;
        }
        return fd;
    }

    // The last argument chooses joining or leaving; gives false when that family's socket is not
    // open or the request fails.
    bool join(int family, std::uint32_t index, bool join) {
        if (family == AF_INET) {
            if (!v4_) {
                return false;
            }
            ip_mreqn request{};
            inet_pton(AF_INET, "224.0.0.251", &request.imr_multiaddr);
            request.imr_ifindex = static_cast<int>(index);
            return setsockopt(v4_->native_handle(), IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP,
                              &request, sizeof request) == 0;
        }
        if (!v6_) {
            return false;
        }
        ipv6_mreq request{};
        inet_pton(AF_INET6, "ff02::fb", &request.ipv6mr_multiaddr);
        request.ipv6mr_interface = index;
        return setsockopt(v6_->native_handle(), IPPROTO_IPV6, join ? IPV6_JOIN_GROUP : IPV6_LEAVE_GROUP,
                          &request, sizeof request) == 0;
    }

    // The joined flags are cleared whether or not the leave request succeeds.
    void leave(InterfaceState& state) {
        if (state.joined_ipv4) {
            join(AF_INET, state.interface.index, false);
            state.joined_ipv4 = false;
        }
        if (state.joined_ipv6) {
            join(AF_INET6, state.interface.index, false);
            state.joined_ipv6 = false;
        }
    }

    // Joins the groups on new interfaces (a failed join is retried at the next poll and never stops the
    // others) and leaves the ones that vanished.
    void poll_interfaces() {
        // Guards a timer wait that completed before stop cancelled it.
        if (stopped_) {
            return;
        }
        auto current = read_interfaces(options_);
        std::vector<Interface> added;
        std::vector<std::uint32_t> removed;
        // An interface counts as removed when its index vanished or now carries another name; in
        // that case it is erased here and enters again below as new.
        for (auto it = interfaces_.begin(); it != interfaces_.end();) {
            auto now = current.find(it->first);
            if (now == current.end() || now->second.interface.name != it->second.interface.name) {
                leave(it->second);
                removed.push_back(it->first);
                it = interfaces_.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& [index, fresh] : current) {
            // try_emplace keeps the join flags of a known interface; a new one starts with none
            // joined.
            auto [it, inserted] = interfaces_.try_emplace(index, fresh);
            auto& state = it->second;
            state.subnets = fresh.subnets;
            state.has_ipv4 = fresh.has_ipv4;
            state.has_ipv6 = fresh.has_ipv6;
            // Only a change from unusable to usable is reported, so a known interface that joins
            // its second family later is not reported again.
            const bool was_usable = !inserted && (state.joined_ipv4 || state.joined_ipv6);
            if (state.has_ipv4 && !state.joined_ipv4) {
                state.joined_ipv4 = join(AF_INET, index, true);
            }
            if (state.has_ipv6 && !state.joined_ipv6) {
                state.joined_ipv6 = join(AF_INET6, index, true);
            }
            const bool usable = state.joined_ipv4 || state.joined_ipv6;
            if (usable && !was_usable) {
                added.push_back(state.interface);
            } else if (!usable && inserted) {
                // A new interface whose joins all failed is erased, so the next poll tries it
                // again as new.
                interfaces_.erase(it);
            }
        }
        // The handler is called only when something changed; the first poll reports every usable
        // interface as added.
        if ((!added.empty() || !removed.empty()) && on_interfaces_) {
            on_interfaces_(added, removed);
        }
        timer_->expires_after(options_.poll_interval);
        // A cancelled timer completes with an error, which ends the polling chain.
        timer_->async_wait([this](const boost::system::error_code& error) {
            if (!error) {
                poll_interfaces();
            }
        });
    }

    // Re-arms itself after each drain; the lambda holds the socket by reference, which stays valid
    // until stop resets the optional after setting stopped_.
    void wait_readable(boost::asio::posix::stream_descriptor& socket, int family) {
        socket.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                          [this, &socket, family](const boost::system::error_code& error) {
                              if (error || stopped_) {
                                  return;
                              }
                              drain(socket.native_handle(), family);
                              if (!stopped_) {
                                  wait_readable(socket, family);
                              }
                          });
    }

    // Reads a few datagrams per wake-up, so the two sockets take turns: a responder sends the same messages
    // over IPv4 and IPv6, and draining one family first would replay its stale copies after a goodbye
    // that came in on the other.
    void drain(int fd, int family) {
        // At most eight datagrams per wake-up; any left keep the socket readable, so the re-armed
        // wait completes again.
        for (int budget = 0; budget < 8 && !stopped_; ++budget) {
            sockaddr_storage from{};
            iovec iov{buffer_.data(), buffer_.size()};
            alignas(cmsghdr) std::array<char, 256> control{};
            msghdr header{};
            header.msg_name = &from;
            header.msg_namelen = sizeof from;
            header.msg_iov = &iov;
            header.msg_iovlen = 1;
            header.msg_control = control.data();
            header.msg_controllen = control.size();
            // With MSG_DONTWAIT an empty socket returns an error rather than blocking, which ends
            // this round.
            const ssize_t received = recvmsg(fd, &header, MSG_DONTWAIT);
            if (received < 0) {
                return;
            }
            // MSG_TRUNC means the datagram did not fit into buffer_ and only its start was read.
            if (header.msg_flags & MSG_TRUNC) {
                continue;  // larger than any response we accept
            }
            // The arrival interface, and whether the packet was sent to the group or to our own address.
            std::uint32_t index = 0;
            bool to_group = false;
            // With no packet-info message the index stays 0, which is never in interfaces_, so
            // such a packet is dropped below.
            for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                    in_pktinfo info;
                    std::memcpy(&info, CMSG_DATA(c), sizeof info);
                    index = static_cast<std::uint32_t>(info.ipi_ifindex);
                    to_group = boost::asio::ip::address_v4(ntohl(info.ipi_addr.s_addr)).is_multicast();
                } else if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO) {
                    in6_pktinfo info;
                    std::memcpy(&info, CMSG_DATA(c), sizeof info);
                    index = info.ipi6_ifindex;
                    // An IPv6 destination whose first byte is 0xff is a multicast address.
                    to_group = info.ipi6_addr.s6_addr[0] == 0xff;
                }
            }
            ScopedAddress source;
            std::uint16_t port = 0;
            // A sender of the other family than the socket is skipped.
            if (family == AF_INET && from.ss_family == AF_INET) {
                const auto* in = reinterpret_cast<const sockaddr_in*>(&from);
                source.address = boost::asio::ip::address_v4(ntohl(in->sin_addr.s_addr));
                port = ntohs(in->sin_port);
            } else if (family == AF_INET6 && from.ss_family == AF_INET6) {
                const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&from);
                boost::asio::ip::address_v6::bytes_type bytes;
                std::memcpy(bytes.data(), &in6->sin6_addr, 16);
                boost::asio::ip::address_v6 v6(bytes);
                source.address = v6;
                // Only link-local senders carry the arrival interface as scope; other addresses
                // get 0.
                source.scope_id = v6.is_link_local() ? index : 0;
                port = ntohs(in6->sin6_port);
            } else {
                continue;
            }
            // Multicast DNS responses come from the mDNS port and from the link; anything else is a stray or
            // a forgery, dropped without a word.
            auto arrival = interfaces_.find(index);
            // The source is also checked by from_link against the arrival interface's own subnets,
            // given whether it came to the group.
            if (port != options_.port || arrival == interfaces_.end() ||
                !from_link(source.address, to_group, arrival->second.subnets)) {
                continue;
            }
            // The span points into buffer_, which the next recvmsg overwrites, so the handler must
            // copy whatever it keeps.
            on_packet_(std::span<const std::uint8_t>(buffer_.data(), static_cast<std::size_t>(received)),
                       index, source);
        }
    }

    UdpTransportOptions options_;
    PacketHandler on_packet_;
    InterfacesHandler on_interfaces_;
    std::optional<boost::asio::posix::stream_descriptor> v4_;
    std::optional<boost::asio::posix::stream_descriptor> v6_;
    std::optional<boost::asio::steady_timer> timer_;
    std::map<std::uint32_t, InterfaceState> interfaces_;
    std::array<std::uint8_t, kMaxMessageSize + 1> buffer_{};
    bool stopped_ = false;
};

}  // namespace

// The concrete class stays in the unnamed namespace; callers see only the Transport interface.
std::unique_ptr<Transport> make_udp_transport(UdpTransportOptions options) {
    return std::make_unique<UdpTransport>(std::move(options));
}

}  // namespace ardenfell::mdns
