// The HTTP server of the embedded assets: one listening socket on a loopback address, one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/result.hpp"
#include "shell/config.hpp"

namespace ardenfell::localhost {

class AssetServer {
  public:
    // Resolves "host:port" and binds the first address that takes a listening socket (backlog 128, no address
    // reuse). Port 0 lets the system choose (tests).
    static Result<std::shared_ptr<AssetServer>> bind(const std::string& host, std::uint16_t port,
                                                     shell::AssetLookup lookup);

    virtual ~AssetServer() = default;
    virtual std::uint16_t port() const = 0;
    // Serves on the calling thread until stop() or a fatal write failure.
    virtual void run() = 0;
    // Thread-safe.
    virtual void stop() = 0;
};

}  // namespace ardenfell::localhost
