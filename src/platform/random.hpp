// The system's cryptographic random source.
#pragma once

#include <cstdint>
#include <span>

#include "common/result.hpp"

namespace ardenfell::platform {

// Fills `out` from the kernel's random generator; the error carries the system's text when it cannot be read.
Result<void> random_bytes(std::span<std::uint8_t> out);

}  // namespace ardenfell::platform
