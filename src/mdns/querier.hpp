// The querier's logic without sockets or threads: browse schedules, the record cache with its refresh and
// expiry, and the bookkeeping that turns records into service events. Everything it reads comes from anyone
// on the link, so every TTL, every order of records and every amount of them is expected. Time is passed in,
// so tests can run ten simulated minutes in a millisecond.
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
#include "mdns/record_cache.hpp"
#include "mdns/transport.hpp"

namespace ardenfell::mdns {

struct QuerierOptions {
    // Records kept at most, in all, from one sender and under one name and type (the PTRs of a browsed type
    // excepted: there is one for each service). What leaves to make room, and when a record is refused, is
    // said at the top of record_cache.hpp.
    std::size_t max_records = 10000;
    std::size_t max_records_per_sender = 5000;
    std::size_t max_records_per_name = 32;
    // Positive TTLs below this are raised to it, so a TTL of 1 cannot make us ask several times a second.
    std::chrono::seconds min_ttl{10};
    // TTLs above this are lowered to it: a device that falls silent is gone after at most this long, and the
    // refresh schedule of any TTL stays the normal one. (A TTL with the top bit set is a goodbye.)
    std::chrono::seconds max_ttl{4500};
    // Our own questions, beside the browse question itself: at most this many at once, then this many a
    // second, so a flood of records that need asking about cannot make us flood the link in turn.
    std::size_t question_burst = 400;
    std::size_t questions_per_second = 100;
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
    // source: the sender, as the transport saw it; what one sender may keep in the cache is bounded.
    void handle_packet(std::span<const std::uint8_t> packet, std::uint32_t interface_index,
                       const ScopedAddress& source, TimePoint now);
    void run_timers(TimePoint now);
    // When run_timers has work next; std::nullopt when nothing is scheduled.
    std::optional<TimePoint> next_deadline() const;

    std::size_t cache_size() const { return cache_.size(); }
    std::size_t interface_count() const { return interfaces_.size(); }

  private:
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
        std::uint64_t order = 0;  // when it was first wanted: the newest go first when questions are scarce
    };

    bool wanted(const ResourceRecord& record) const;
    bool bounded_by_name(const ResourceRecord& record) const;
    Duration bounded_ttl(std::uint32_t ttl) const;
    void accept_record(const ResourceRecord& record, std::uint32_t interface_index, const std::string& sender,
                       TimePoint now);
    void flush_others(const ResourceRecord& record, std::uint32_t interface_index, TimePoint now);
    void insert_entry(CacheKey key, const ResourceRecord& record, const std::string& sender, TimePoint now);
    void reschedule(RecordCache::iterator it);
    void expire_soon(RecordCache::iterator it, TimePoint now, bool flushed);
    void touch(const ResourceRecord& record);
    void update_targets(const std::string& instance_key);
    bool reported(const std::string& instance_key) const;
    bool is_related(const CacheKey& key) const;
    void classify_host(const std::string& host_key);
    void classify_instance(const std::string& instance_key);
    std::optional<ResolvedService> snapshot(const Instance& instance, const Browse& browse) const;
    void evaluate(TimePoint now);
    void ask(const DnsName& name, std::uint16_t type, TimePoint due);
    void send_asks(TimePoint now);
    bool take_questions(std::size_t count, TimePoint now);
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
    RecordCache cache_;
    std::unordered_map<std::string, Instance> instances_;
    std::unordered_map<std::string, std::set<std::string>> hosts_;  // host key -> instance keys
    std::set<std::string> dirty_;
    using AskKey = std::pair<std::string, std::uint16_t>;
    std::map<AskKey, PendingAsk> pending_asks_;
    std::set<std::pair<TimePoint, AskKey>> asks_due_;
    std::uint64_t asks_made_ = 0;
    // The question budget, in thousandths of a question, as of budget_at_.
    std::int64_t budget_milli_ = 0;
    TimePoint budget_at_{};
    std::map<std::uint32_t, std::vector<Question>> outgoing_;
    std::set<std::tuple<std::uint32_t, std::string, std::uint16_t>> outgoing_seen_;
};

}  // namespace ardenfell::mdns
