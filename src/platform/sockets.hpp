// Facts about a connected socket that the portable socket calls do not give, and closing one by its native
// handle (for a client library that lets its user close the sockets it opened).
#pragma once

#include <cstdint>
#include <optional>

namespace ardenfell::platform {

// The bytes written to the connected TCP socket `socket` (a native handle) that the peer has not yet
// acknowledged; nothing when the system cannot tell.
std::optional<std::uint64_t> unacknowledged_bytes(std::intptr_t socket);

// Closes the socket; 0 on success, as the system's own call.
int close_socket(std::intptr_t socket);

}  // namespace ardenfell::platform
