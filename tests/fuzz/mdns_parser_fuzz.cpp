// Parser fuzz target: whatever parses must write back to a message that parses to the same records, and a
// querier must take any packet as it comes off the wire (it never trusts what the parser let through).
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
        if (bytes.size() <= kMaxMessageSize && (!again || !(*again == *message))) {
            std::abort();
        }
    }
    Querier querier([](std::vector<std::uint8_t>, std::uint32_t) {});
    const TimePoint now = TimePoint{} + std::chrono::hours(1000);
    querier.interfaces_changed({Interface{1, "fuzz"}}, {}, now);
    if (!querier.browse(
            "_x._tcp.local.", [](ServiceEvent) {}, now)) {
        std::abort();
    }
    querier.handle_packet(std::span(data, size), 1, ScopedAddress{}, now);
    querier.run_timers(now + std::chrono::seconds(2));
    return 0;
}
