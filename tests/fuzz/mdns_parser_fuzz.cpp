// Parser fuzz target: whatever parses must write back to a message that parses to the same records.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "mdns/dns_message.hpp"
#include "mdns/querier.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ardenfell::mdns;
    auto message = parse_message(std::span(data, size));
    if (message) {
        auto bytes = serialize_message(*message);
        auto again = parse_message(bytes);
        if (bytes.size() <= max_message_size && (!again || !(*again == *message))) {
            std::abort();
        }
    }
    // The querier must take any packet too (it never trusts what the parser let through).
    static Querier querier([](std::vector<std::uint8_t>, std::uint32_t) {});
    static bool started = [] {
        querier.interfaces_changed({Interface{1, "fuzz"}}, {}, TimePoint{});
        querier.browse(
            "_x._tcp.local.", [](ServiceEvent) {}, TimePoint{});
        return true;
    }();
    (void)started;
    static TimePoint now{};
    now += std::chrono::milliseconds(300);
    querier.handle_packet(std::span(data, size), 1, ScopedAddress{}, now);
    querier.run_timers(now);
    return 0;
}
