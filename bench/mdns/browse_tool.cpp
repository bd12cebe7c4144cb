// Browses one service type and prints every event with the wall-clock time in milliseconds, one per line:
//   <epoch ms> <debug form>
// Stops after the given number of resolved services or after the time limit (both optional).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "mdns/daemon.hpp"

using namespace ardenfell::mdns;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SERVICE_TYPE [STOP_AFTER_RESOLVED] [TIME_LIMIT_S]\n", argv[0]);
        return 2;
    }
    // std::atol yields 0 for a missing or non-numeric count, and 0 turns the resolved-count stop
    // off.
    const long stop_after = argc > 2 ? std::atol(argv[2]) : 0;
    // A limit of 0 or below means no time limit, so the tool then runs until the resolved count is
    // reached.
    const double limit = argc > 3 ? std::atof(argv[3]) : 0;
    auto daemon = ServiceDaemon::create();
    if (!daemon) {
        std::fprintf(stderr, "create: %s\n", daemon.message().c_str());
        return 1;
    }
    auto events = (*daemon)->browse(argv[1]);
    if (!events) {
        std::fprintf(stderr, "browse: %s\n", events.message().c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    std::set<std::string> resolved;
    while (true) {
        // try_receive does not block, so the loop polls the channel and can check the time limit
        // between events.
        auto event = events->try_receive();
        if (!event) {
            // The time limit is checked only when no event is waiting, so a steady run of events
            // can hold the stop past the limit.
            if (limit > 0 &&
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > limit) {
                break;
            }
            // The 1 ms sleep keeps the empty poll from spinning a core.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // Wall-clock time is printed so the lines can be matched against other logs; the steady
        // clock above only measures the limit.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
        std::printf("%lld %s\n", static_cast<long long>(ms), debug_form(*event).c_str());
        std::fflush(stdout);
        if (auto* r = std::get_if<ServiceResolvedEvent>(&*event)) {
            // A set keyed by full name counts each service once: with a stop count of 2, two
            // resolutions of the same name still leave the count at 1.
            resolved.insert(r->service.full_name);
            if (stop_after > 0 && static_cast<long>(resolved.size()) >= stop_after) {
                break;
            }
        }
    }
    auto status = (*daemon)->shutdown();
    if (status) {
        // Receiving until the channel yields nothing waits out the daemon's statuses before the
        // process exits.
        while (status->receive()) {
        }
    }
    return 0;
}
