/*
 * Picks a free port. Each candidate from draw_candidate must pass TCP on IPv6, TCP on IPv4 and UDP
 * on both. After ten failed candidates, the system is asked for a port ten times. The public
 * overload wires in the platform probes and a ChaChaRng.
 */
#include "app/startup/port_pick.hpp"

#include "app/startup/chacha_rng.hpp"

namespace ardenfell::app {
namespace {

constexpr std::uint32_t kRangeStart = 15000;
constexpr std::uint32_t kRangeWidth = 10000;
// 2^32 mod 10000 is 7296, so the 7296 highest low halves are rejected and 4294960000 remain.
constexpr std::uint32_t kRejectAbove = 4294959999u;  // 0xFFFFE37F
constexpr int kRandomTries = 10;
constexpr int kSystemTries = 10;

}  // namespace

std::optional<std::uint16_t> probe_tcp(ProbeFamily family, std::uint16_t port) {
    return platform::probe_port(family, platform::ProbeProtocol::Tcp, port);
}

bool probe_udp(std::uint16_t port) {
    if (!platform::probe_port(ProbeFamily::V6, platform::ProbeProtocol::Udp, port))
        return false;
    return platform::probe_port(ProbeFamily::V4, platform::ProbeProtocol::Udp, port).has_value();
}

std::optional<std::uint16_t> draw_candidate(const std::function<std::optional<std::uint32_t>()>& next_u32) {
    for (;;) {
        const auto word = next_u32();
        if (!word)
            return std::nullopt;
        // For example, word 2147483648 gives product 21474836480000, with high half 5000 and low
        // half 0, so the port is 20000.
        const std::uint64_t product = static_cast<std::uint64_t>(*word) * kRangeWidth;
        if (static_cast<std::uint32_t>(product) > kRejectAbove)
            continue;
        return static_cast<std::uint16_t>(kRangeStart + (product >> 32));
    }
}

std::optional<std::uint16_t> pick_free_port(const PortProbes& probes) {
    for (int attempt = 0; attempt < kRandomTries; ++attempt) {
        const auto drawn = draw_candidate(probes.next_u32);
        if (!drawn)
            return std::nullopt;
        const std::uint16_t candidate = *drawn;
        if (!probes.tcp(ProbeFamily::V6, candidate))
            continue;
        if (!probes.tcp(ProbeFamily::V4, candidate))
            continue;
        if (!probes.udp(candidate))
            continue;
        return candidate;
    }
    for (int attempt = 0; attempt < kSystemTries; ++attempt) {
        // Port 0 lets the system choose. IPv4 is tried only when IPv6 yields nothing, and the
        // chosen port must then pass UDP on both families.
        auto assigned = probes.tcp(ProbeFamily::V6, 0);
        if (!assigned)
            assigned = probes.tcp(ProbeFamily::V4, 0);
        if (!assigned)
            continue;
        if (probes.udp(*assigned))
            return assigned;
    }
    return std::nullopt;
}

Result<std::uint16_t> pick_free_port() {
    auto rng = ChaChaRng::from_system();
    if (!rng)
        return rng.error();
    std::optional<Error> unseeded;
    const auto port = pick_free_port(PortProbes{
        .tcp = probe_tcp,
        .udp = probe_udp,
        .next_u32 = [&]() -> std::optional<std::uint32_t> {
            auto word = rng->next_u32();
            if (!word) {
                // Kept so that the caller returns the generator's error rather than "failed to
                // find unused port".
                unseeded = word.error();
                return std::nullopt;
            }
            return *word;
        },
    });
    if (unseeded)
        return *unseeded;
    if (!port)
        return fail("failed to find unused port");
    return *port;
}

}  // namespace ardenfell::app
