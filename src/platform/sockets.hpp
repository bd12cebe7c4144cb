// Facts about a connected socket that the portable socket calls do not give, closing one by its native handle
// (for a client library that lets its user close the sockets it opened), and the probe of a free port.
#pragma once

#include <cstdint>
#include <optional>

namespace ardenfell::platform {

// The bytes written to the connected TCP socket `socket` (a native handle) that the peer has not yet
// acknowledged; nothing when the system cannot tell.
std::optional<std::uint64_t> unacknowledged_bytes(std::intptr_t socket);

// Closes the socket; 0 on success, as the system's own call.
int close_socket(std::intptr_t socket);

enum class ProbeFamily { V6, V4 };
enum class ProbeProtocol { Tcp, Udp };

// Whether a port is free: binds a socket to the unspecified address of `family` ([::] or 0.0.0.0) with `port`
// (0: one the system assigns), listens when it is TCP, reads the bound port back and closes the socket again.
// Nothing when any step fails.
std::optional<std::uint16_t> probe_port(ProbeFamily family, ProbeProtocol protocol, std::uint16_t port);

}  // namespace ardenfell::platform
