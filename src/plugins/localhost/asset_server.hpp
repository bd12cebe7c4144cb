// The HTTP server of the embedded assets: one listening socket on a loopback address, one thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/result.hpp"
#include "shell/config.hpp"

namespace ardenfell::localhost {

// Any process of the machine can connect, so nothing a client sends or withholds may keep the server's
// thread busy or hold the program's descriptors and memory for long. The window's own requests never meet
// these limits: its web view writes each request whole at once, with a header of well under 2 KiB and no
// body, reads every answer as it comes, and keeps no more than a handful of connections.
struct ServerLimits {
    // Connections served at once; never more than a quarter of the process's descriptor limit either, so the
    // rest of the program (discovery, uploads, the web view) keeps descriptors to work with. A new connection
    // beyond the limit closes the one that has waited longest for its request to be whole (silent or
    // trickling), or waits until one ends when every connection is being answered.
    std::size_t max_connections = 64;
    // From a connection's start, or from its last answer, to the first byte of a request.
    std::chrono::milliseconds idle_limit{15'000};
    // From the first byte of a request to its last (header and body).
    std::chrono::milliseconds request_deadline{10'000};
    // For writing one answer.
    std::chrono::milliseconds write_deadline{30'000};
    // No asset needs a body; a small one is read and dropped so that a POST is answered like a GET.
    std::uint32_t header_limit = 8 * 1024;
    std::uint64_t body_limit = 64 * 1024;
    // The pause after the system refused to hand over a connection (no descriptor, buffer or memory).
    std::chrono::milliseconds backoff{250};
};

class AssetServer {
  public:
    // Resolves "host:port" and binds the first address that takes a listening socket (backlog 128, no address
    // reuse). Port 0 lets the system choose (tests).
    static Result<std::shared_ptr<AssetServer>> bind(const std::string& host, std::uint16_t port,
                                                     shell::AssetLookup lookup, ServerLimits limits = {});

    virtual ~AssetServer() = default;
    virtual std::uint16_t port() const = 0;
    // Serves on the calling thread until stop() or a fatal write failure.
    virtual void run() = 0;
    // Thread-safe. Closes the listening socket and every connection; run() then returns.
    virtual void stop() = 0;
};

}  // namespace ardenfell::localhost
