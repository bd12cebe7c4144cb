#include "shell/invoke_key.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/random.hpp"

namespace ardenfell::shell {
namespace {

std::string make_key() {
    std::array<std::uint8_t, 32> bytes{};
    // Without the kernel's generator no key can be trusted, and every bridge message would be at risk.
    if (!platform::random_bytes(bytes))
        std::abort();
    std::string key;
    for (std::uint8_t byte : bytes) {
        char buf[3];
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned>(byte));
        key += buf;
    }
    return key;
}

}  // namespace

const std::string& invoke_key() {
    static const std::string key = make_key();
    return key;
}

}  // namespace ardenfell::shell
