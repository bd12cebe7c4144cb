// A ChaCha12 random generator keyed from the system's cryptographic source and rekeyed after every 64 KiB of
// output. One per thread.
#pragma once

#include <array>
#include <cstdint>

namespace ardenfell::app {

class ChaChaRng {
  public:
    ChaChaRng();
    std::uint32_t next_u32();

    static ChaChaRng& for_this_thread();

  private:
    void rekey();
    void refill();

    std::array<std::uint32_t, 8> key_{};
    std::uint64_t counter_ = 0;
    std::array<std::uint32_t, 64> block_{};  // four ChaCha blocks of 16 words each
    std::size_t index_ = 64;
    std::size_t bytes_since_rekey_ = 0;
};

}  // namespace ardenfell::app
