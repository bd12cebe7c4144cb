// The querier's logic without sockets or threads: browse schedules, the record cache with its refresh and
// expiry, and the bookkeeping that turns records into service events. Time is passed in, so tests can run
// ten simulated minutes in a millisecond.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.hpp"
#include "mdns/dns_message.hpp"
#include "mdns/events.hpp"
#include "mdns/transport.hpp"

namespace ardenfell::mdns {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Duration = Clock::duration;

struct QuerierOptions {
    // Records kept at most; further new records are ignored until some expire.
    std::size_t max_records = 10000;
    // Positive TTLs below this are raised to it, so a TTL of 1 cannot make us ask several times a second.
    std::chrono::seconds min_ttl{10};
    // Outgoing messages stay below this size.
    std::size_t max_packet_size = 1400;
    // Short wait that lets the questions caused by one burst of answers go out as one message.
    std::chrono::milliseconds question_delay{10};
    std::uint32_t seed = 0x6d646e73;
};

class Querier {
  public:
    using SendFn = std::function<void(std::vector<std::uint8_t> packet, std::uint32_t interface_index)>;
    using EventFn = std::function<void(ServiceEvent event)>;

    Querier(SendFn send, QuerierOptions options = {});

    void interfaces_changed(const std::vector<Interface>& added, const std::vector<std::uint32_t>& removed,
                            TimePoint now);
    // Checks the form of a service type ("<name>._tcp.local.", "<name>._udp.local.", with an optional
    // "<sub>._sub." in front).
    static ardenfell::Result<void> check_service_type(std::string_view service_type);
    // Starts a browse; its first question goes out at the next run_timers.
    ardenfell::Result<void> browse(std::string_view service_type, EventFn sink, TimePoint now);
    void handle_packet(std::span<const std::uint8_t> packet, std::uint32_t interface_index, TimePoint now);
    void run_timers(TimePoint now);
    // When run_timers has work next; std::nullopt when nothing is scheduled.
    std::optional<TimePoint> next_deadline() const;

    std::size_t cache_size() const { return entries_.size(); }
    std::size_t interface_count() const { return interfaces_.size(); }

  private:
    struct CacheKey {
        std::string name;
        std::uint16_t type = 0;
        std::string rdata;
        std::uint32_t interface_index = 0;
        auto operator<=>(const CacheKey&) const = default;
    };
    struct CacheEntry {
        ResourceRecord record;
        TimePoint received;
        TimePoint expires;
        Duration ttl{};
        int refresh_stage = 0;  // refresh questions already asked (of 4)
        bool flushed = false;   // superseded by a cache-flush answer, gone in a second
        Duration refresh_jitter[4]{};
        TimePoint scheduled;  // its slot in timeline_
    };
    struct BrowseView {
        bool found = false;
        std::optional<ResolvedService> reported;
    };
    struct Instance {
        DnsName name;
        std::set<std::string> targets;  // host keys of its SRV records
        std::map<std::size_t, BrowseView> views;
    };
    struct Browse {
        DnsName query_name;
        std::string query_key;
        std::string service_type;
        std::optional<std::string> sub_type;
        EventFn sink;
        TimePoint next_query;
        Duration interval;
    };
    struct PendingAsk {
        DnsName name;
        std::uint16_t type = 0;
        TimePoint due;
        int attempts = 0;
    };

    bool wanted(const ResourceRecord& record) const;
    void accept_record(const ResourceRecord& record, std::uint32_t interface_index, TimePoint now);
    void flush_others(const ResourceRecord& record, std::uint32_t interface_index, TimePoint now);
    void insert_entry(CacheKey key, const ResourceRecord& record, TimePoint now);
    void erase_entry(std::map<CacheKey, CacheEntry>::iterator it);
    void reschedule(const CacheKey& key, CacheEntry& entry);
    void expire_soon(const CacheKey& key, CacheEntry& entry, TimePoint now, bool flushed);
    void touch(const ResourceRecord& record);
    void update_targets(const std::string& instance_key);
    bool has_records(const std::string& name_key, std::uint16_t type) const;
    bool has_ptr(const std::string& query_key, const std::string& instance_key) const;
    std::optional<ResolvedService> snapshot(const Instance& instance, const Browse& browse) const;
    void evaluate(TimePoint now);
    void ask(const DnsName& name, std::uint16_t type, TimePoint due);
    void queue_question(std::uint32_t interface_index, const DnsName& name, std::uint16_t type);
    void send_browse_query(Browse& browse, std::optional<std::uint32_t> only_interface, TimePoint now);
    void flush_questions();
    void emit(std::size_t browse_index, ServiceEvent event);

    SendFn send_;
    QuerierOptions options_;
    std::mt19937 random_;
    std::map<std::uint32_t, Interface> interfaces_;
    std::vector<Browse> browses_;
    std::unordered_map<std::string, std::vector<std::size_t>> browses_by_query_;
    std::map<CacheKey, CacheEntry> entries_;
    std::set<std::pair<TimePoint, CacheKey>> timeline_;
    std::unordered_map<std::string, Instance> instances_;
    std::unordered_map<std::string, std::set<std::string>> hosts_;  // host key -> instance keys
    std::set<std::string> dirty_;
    std::map<std::pair<std::string, std::uint16_t>, PendingAsk> pending_asks_;
    std::map<std::uint32_t, std::vector<Question>> outgoing_;
    std::set<std::tuple<std::uint32_t, std::string, std::uint16_t>> outgoing_seen_;
};

}  // namespace ardenfell::mdns
