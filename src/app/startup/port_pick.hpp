// Choosing the local port of the asset server: random ports of 15000..24999 free for TCP and UDP on both
// families, then ports the system assigns. Every socket is closed again before the pick returns.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "common/result.hpp"
#include "platform/sockets.hpp"

namespace ardenfell::app {

using platform::ProbeFamily;

struct PortProbes {
    // Binds and listens on [::]:port or 0.0.0.0:port; gives the bound port read back.
    std::function<std::optional<std::uint16_t>(ProbeFamily, std::uint16_t)> tcp;
    // Binds [::]:port and then 0.0.0.0:port; yes only when both succeed.
    std::function<bool(std::uint16_t)> udp;
    // The generator's next word; nothing when it has none to give, which ends the pick.
    std::function<std::optional<std::uint32_t>()> next_u32;
};

std::optional<std::uint16_t> probe_tcp(ProbeFamily family, std::uint16_t port);
bool probe_udp(std::uint16_t port);

// A uniform candidate in 15000..24999 from 32-bit words (rejection sampling on the product's low half);
// nothing when the words run out.
std::optional<std::uint16_t> draw_candidate(const std::function<std::optional<std::uint32_t>()>& next_u32);

std::optional<std::uint16_t> pick_free_port(const PortProbes& probes);
// With the real probes and a generator keyed from the system. The error: "failed to find unused port", or the
// generator's when it cannot be keyed.
Result<std::uint16_t> pick_free_port();

}  // namespace ardenfell::app
