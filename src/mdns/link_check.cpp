/*
 * Decides whether a response's source is on the link the response arrived on. from_link accepts
 * anything sent to the group and any IPv6 link-local source. Otherwise it compares the source with
 * each of the interface's subnets through same_prefix, which also handles prefixes that end inside
 * a byte.
 */
#include "mdns/link_check.hpp"

#include <algorithm>

namespace ardenfell::mdns {
namespace {

template <typename Bytes>
bool same_prefix(const Bytes& a, const Bytes& b, unsigned prefix_length) {
    // The prefix is clamped to the address size, so a /40 on an IPv4 address compares all 32 bits
    // and never reads past the array.
    const unsigned bits = std::min<unsigned>(prefix_length, static_cast<unsigned>(a.size()) * 8);
    const unsigned whole = bits / 8;
    if (!std::equal(a.begin(), a.begin() + whole, b.begin())) {
        return false;
    }
    if (bits % 8 == 0) {
        return true;
    }
    // For a /20, two whole bytes must match, and then the mask 0xF0 compares the top four bits of
    // the third byte.
    const auto mask = static_cast<unsigned char>(0xFF00u >> (bits % 8));
    return (a[whole] & mask) == (b[whole] & mask);
}

}  // namespace

bool from_link(const boost::asio::ip::address& source, bool sent_to_group,
               const std::vector<Subnet>& subnets) {
    if (sent_to_group) {
        return true;
    }
    if (source.is_v6() && source.to_v6().is_link_local()) {
        return true;
    }
    // An address only matches subnets of its own family, so an IPv4 source never matches an IPv6
    // subnet.
    return std::any_of(subnets.begin(), subnets.end(), [&](const Subnet& subnet) {
        if (source.is_v4() && subnet.address.is_v4()) {
            return same_prefix(source.to_v4().to_bytes(), subnet.address.to_v4().to_bytes(),
                               subnet.prefix_length);
        }
        if (source.is_v6() && subnet.address.is_v6()) {
            return same_prefix(source.to_v6().to_bytes(), subnet.address.to_v6().to_bytes(),
                               subnet.prefix_length);
        }
        return false;
    });
}

}  // namespace ardenfell::mdns
