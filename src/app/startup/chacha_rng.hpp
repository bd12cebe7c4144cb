// A ChaCha12 random generator keyed from the system's cryptographic source and rekeyed after every 64 KiB of
// output. Not thread-safe: one per user.
#pragma once

#include <array>
#include <cstdint>

#include "common/result.hpp"

namespace ardenfell::app {

class ChaChaRng {
  public:
    // The error, "failed to seed the random generator: " and the system's text, when the source cannot be
    // read.
    static Result<ChaChaRng> from_system();

    // The next word; the same error once a rekey cannot read the source (no word comes from an old key then).
    Result<std::uint32_t> next_u32();

  private:
    ChaChaRng() = default;
    Result<void> rekey();
    Result<void> refill();

    std::array<std::uint32_t, 8> key_{};
    std::uint64_t counter_ = 0;
    std::array<std::uint32_t, 64> block_{};  // four ChaCha blocks of 16 words each
    std::size_t index_ = 64;
    std::size_t bytes_since_rekey_ = 0;
};

}  // namespace ardenfell::app
