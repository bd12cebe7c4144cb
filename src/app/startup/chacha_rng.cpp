/*
 * Generates words with 12-round ChaCha from a key drawn from the platform source, a 64-bit block
 * counter and a zero nonce. Four blocks at a time fill block_, and next_u32 hands them out word by
 * word. index_ starts past the end, so the first call refills.
 */
#include "app/startup/chacha_rng.hpp"

#include <cstring>
#include <span>

#include "platform/random.hpp"

namespace ardenfell::app {
namespace {

// Each refill adds 256 bytes, so the 257th refill after a key is drawn rekeys first.
constexpr std::size_t kRekeyAfterBytes = 65536;

// Only called with 16, 12, 8 or 7, so neither shift reaches 32.
std::uint32_t rotl(std::uint32_t v, int n) {
    return (v << n) | (v >> (32 - n));
}

void quarter(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d) {
    a += b;
    d ^= a;
    d = rotl(d, 16);
    c += d;
    b ^= c;
    b = rotl(b, 12);
    a += b;
    d ^= a;
    d = rotl(d, 8);
    c += d;
    b ^= c;
    b = rotl(b, 7);
}

void chacha12_block(const std::array<std::uint32_t, 8>& key, std::uint64_t counter, std::uint32_t* out) {
    std::uint32_t state[16] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
    for (int i = 0; i < 8; ++i)
        state[4 + i] = key[i];
    state[12] = static_cast<std::uint32_t>(counter);
    state[13] = static_cast<std::uint32_t>(counter >> 32);
    state[14] = 0;
    state[15] = 0;
    std::uint32_t x[16];
    std::memcpy(x, state, sizeof x);
    // Each pass is a column round followed by a diagonal round, so six passes make the 12 rounds.
    for (int round = 0; round < 12; round += 2) {
        quarter(x[0], x[4], x[8], x[12]);
        quarter(x[1], x[5], x[9], x[13]);
        quarter(x[2], x[6], x[10], x[14]);
        quarter(x[3], x[7], x[11], x[15]);
        quarter(x[0], x[5], x[10], x[15]);
        quarter(x[1], x[6], x[11], x[12]);
        quarter(x[2], x[7], x[8], x[13]);
        quarter(x[3], x[4], x[9], x[14]);
    }
    for (int i = 0; i < 16; ++i)
        out[i] = x[i] + state[i];
}

}  // namespace

Result<ChaChaRng> ChaChaRng::from_system() {
    ChaChaRng rng;
    if (auto keyed = rng.rekey(); !keyed)
        return keyed.error();
    return rng;
}

Result<void> ChaChaRng::rekey() {
    // Without a key the generator gives nothing: no word may come from a key that was not drawn.
    const auto bytes = std::as_writable_bytes(std::span(key_));
    if (auto drawn = platform::random_bytes({reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
        !drawn) {
        return fail("failed to seed the random generator: " + drawn.message());
    }
    counter_ = 0;
    bytes_since_rekey_ = 0;
    return {};
}

Result<void> ChaChaRng::refill() {
    // A failed rekey leaves the count at or above the limit, so every later call retries the
    // source instead of using the old key.
    if (bytes_since_rekey_ >= kRekeyAfterBytes) {
        if (auto keyed = rekey(); !keyed)
            return keyed;
    }
    for (int b = 0; b < 4; ++b)
        chacha12_block(key_, counter_++, block_.data() + 16 * b);
    index_ = 0;
    bytes_since_rekey_ += sizeof block_;
    return {};
}

Result<std::uint32_t> ChaChaRng::next_u32() {
    if (index_ >= block_.size()) {
        if (auto filled = refill(); !filled)
            return filled.error();
    }
    return block_[index_++];
}

}  // namespace ardenfell::app
