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

inline bool finishes_within(std::chrono::milliseconds limit, std::function<void()> step) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread([done, step = std::move(step)] {
        step();
        done->set_value();
    }).detach();
    return finished.wait_for(limit) == std::future_status::ready;
}

}  // namespace ardenfell::testing
