// Waiting for what a browse reports, for the interoperation tests: the next event, or the next one of a kind
// about a name, within a time limit. MDNS_TEST_TRACE=1 prints every event.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "mdns/channel.hpp"
#include "mdns/events.hpp"

namespace ardenfell::mdns::testing {

inline std::optional<ServiceEvent> next_event(Receiver<ServiceEvent>& events,
                                              std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto e = events.try_receive()) {
            if (std::getenv("MDNS_TEST_TRACE")) {
                std::fprintf(stderr, "event: %s\n", debug_form(*e).c_str());
            }
            return e;
        }
        if (events.is_closed()) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

// Waits for an event of kind T about full_name (any name when empty); every event taken on the way is added
// to `seen` when given.
template <typename T>
std::optional<T> wait_for(Receiver<ServiceEvent>& events, const std::string& full_name,
                          std::chrono::milliseconds timeout, std::vector<ServiceEvent>* seen = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0)) {
            return std::nullopt;
        }
        auto e = next_event(events, left);
        if (!e) {
            return std::nullopt;
        }
        if (seen) {
            seen->push_back(*e);
        }
        if (auto* v = std::get_if<T>(&*e)) {
            if constexpr (std::is_same_v<T, ServiceResolvedEvent>) {
                if (full_name.empty() || v->service.full_name == full_name) {
                    return *v;
                }
            } else if constexpr (std::is_same_v<T, ServiceRemoved>) {
                if (full_name.empty() || v->full_name == full_name) {
                    return *v;
                }
            } else {
                return *v;
            }
        }
    }
}

// The address texts of a service, sorted.
inline std::vector<std::string> texts(const ResolvedService& s) {
    std::vector<std::string> out;
    for (const auto& a : s.addresses) {
        out.push_back(to_string(a));
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace ardenfell::mdns::testing
