#include "app/startup/chacha_rng.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <system_error>

#include "shell/runtime.hpp"

namespace ardenfell::app {
namespace {

constexpr std::size_t kRekeyAfterBytes = 65536;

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

ChaChaRng::ChaChaRng() {
    rekey();
}

void ChaChaRng::rekey() {
    std::size_t filled = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(key_.data());
    while (filled < sizeof key_) {
        const ssize_t n = getrandom(bytes + filled, sizeof key_ - filled, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Without a keyed generator the program cannot go on: no thread may use an unkeyed one.
            std::cerr << "failed to seed the random generator: " << std::generic_category().message(errno)
                      << '\n';
            shell::end_process(1);
        }
        filled += static_cast<std::size_t>(n);
    }
    counter_ = 0;
    bytes_since_rekey_ = 0;
}

void ChaChaRng::refill() {
    if (bytes_since_rekey_ >= kRekeyAfterBytes)
        rekey();
    for (int b = 0; b < 4; ++b)
        chacha12_block(key_, counter_++, block_.data() + 16 * b);
    index_ = 0;
    bytes_since_rekey_ += sizeof block_;
}

std::uint32_t ChaChaRng::next_u32() {
    if (index_ >= block_.size())
        refill();
    return block_[index_++];
}

ChaChaRng& ChaChaRng::for_this_thread() {
    thread_local ChaChaRng rng;
    return rng;
}

}  // namespace ardenfell::app
