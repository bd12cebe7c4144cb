// Runs a step that must not hang (a read that could block, work that must not grow out of bounds) and says
// whether it finished in time. A step that did not is left running on its thread; the test fails instead of
// waiting for it.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace ardenfell::testing {

// A sanitizer build does the same work several times slower; its limits are stretched by as much.
#if defined(__SANITIZE_THREAD__)
inline constexpr int kSanitizerSlowdown = 10;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr int kSanitizerSlowdown = 3;
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif

inline bool finishes_within(std::chrono::milliseconds limit, std::function<void()> step) {
    limit *= kSanitizerSlowdown;
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread([done, step = std::move(step)] {
        step();
        done->set_value();
    }).detach();
    return finished.wait_for(limit) == std::future_status::ready;
}

}  // namespace ardenfell::testing
