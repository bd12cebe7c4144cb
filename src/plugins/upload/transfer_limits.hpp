// How long an upload may wait on its device at each step, and how much of the device's answer is kept.
//
// A working device on a LAN accepts a connection within milliseconds, takes the image at the speed of its
// link or of its flash (hundreds of kilobytes a second and more, with pauses of a few seconds at most while
// it erases), and answers within seconds of the last byte. The limits sit far above all of that, so they
// only ever end an upload whose device has stopped; the batch it belongs to then goes on.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace ardenfell::upload {

struct TransferLimits {
    // From the start of the upload until the connection stands.
    std::chrono::milliseconds connect{15'000};
    // While the image is being sent, the device must take at least `send_progress_bytes` more (or the rest,
    // when less is left) in every `send_stall`. Taken means acknowledged by the device, not merely written
    // into our own send buffer, which can hold megabytes.
    std::chrono::milliseconds send_stall{60'000};
    std::uint64_t send_progress_bytes = 64 * 1024;
    // From the device having taken the last byte of the image until the whole answer has arrived.
    std::chrono::milliseconds answer{300'000};
    // The most of an answer's body that is kept (the page shows no more); the rest is not read at all.
    std::size_t answer_body_bytes = 4 * 1024;
    // The most of answer headers taken, over all the answers of one upload (redirects included).
    std::size_t answer_header_bytes = 64 * 1024;
};

}  // namespace ardenfell::upload
