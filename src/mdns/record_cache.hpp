// The querier's record store: every record by name, type, data and arrival interface, the one point in time
// at which each next needs attention (a refresh question or its expiry), and the bounds that keep a flood
// from crowding out what a browse needs. One sender and one name hold a limited number of records, and a full
// store makes room by dropping its oldest records of no resolved service, never those of a service a browse
// reports.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mdns/dns_message.hpp"

namespace ardenfell::mdns {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Duration = Clock::duration;

struct CacheKey {
    std::string name;
    std::uint16_t type = 0;
    std::string rdata;
    std::uint32_t interface_index = 0;
    auto operator<=>(const CacheKey&) const = default;
};

struct CacheEntry {
    ResourceRecord record;
    TimePoint expires;
    Duration ttl{};
    int refresh_stage = 0;  // refresh questions already asked (of 4)
    bool flushed = false;   // superseded by a cache-flush answer, gone in a second
    Duration refresh_jitter[4]{};

    // Kept by the cache (change them through it): when and from whom the record last came, whether it belongs
    // to a service that a browse reports, and its point on the timeline.
    TimePoint received;
    std::string sender;
    bool related = false;
    TimePoint scheduled = TimePoint::max();
};

struct CacheLimits {
    std::size_t max_records = 10000;
    std::size_t max_per_sender = 5000;
    std::size_t max_per_name = 32;  // records of one name and type
};

class RecordCache {
  public:
    using Map = std::map<CacheKey, CacheEntry>;
    using iterator = Map::iterator;
    using const_iterator = Map::const_iterator;

    // A run of neighbouring records, for range-for.
    template <typename It>
    struct Run {
        It first, last;
        It begin() const { return first; }
        It end() const { return last; }
        bool empty() const { return first == last; }
    };

    explicit RecordCache(CacheLimits limits) : limits_(limits) {}

    std::size_t size() const { return entries_.size(); }
    iterator find(const CacheKey& key) { return entries_.find(key); }
    iterator end() { return entries_.end(); }
    const_iterator end() const { return entries_.end(); }

    // The records of one name and type, of any data and interface, in key order.
    Run<iterator> records(const std::string& name, std::uint16_t type);
    Run<const_iterator> records(const std::string& name, std::uint16_t type) const;
    // The same, narrowed to one data.
    Run<iterator> records(const std::string& name, std::uint16_t type, const std::string& rdata);
    bool contains(const std::string& name, std::uint16_t type) const { return !records(name, type).empty(); }
    bool contains(const std::string& name, std::uint16_t type, const std::string& rdata) const;

    // Stores a record that is not cached yet. A sender or a name at its bound gets no more room; a full store
    // first drops its oldest record that is not related, and appends that record to `evicted`. With
    // `name_bounded` false the name may hold any number of records (the PTRs of a browsed type, one per
    // service). Gives end() when the record is refused. The new record starts unrelated.
    iterator insert(CacheKey key, CacheEntry entry, bool name_bounded, std::vector<ResourceRecord>& evicted);
    void erase(iterator it);

    // The record came again (from this sender, now): it is the youngest of its kind for eviction.
    void renew(iterator it, TimePoint received, const std::string& sender);
    void set_related(iterator it, bool related);

    // Each record has at most one point on the timeline.
    void schedule(iterator it, TimePoint at);
    std::optional<TimePoint> next_due() const;
    // The record whose point comes first when that point is not after `now`, taken off the timeline.
    std::optional<iterator> take_due(TimePoint now);

  private:
    using Slot = std::pair<TimePoint, CacheKey>;
    std::size_t count_of_name(const CacheKey& key) const;
    void count(const CacheKey& key, const CacheEntry& entry, bool add);

    CacheLimits limits_;
    Map entries_;
    std::set<Slot> timeline_;
    std::set<Slot> unrelated_by_age_;  // eviction order, oldest first
    std::unordered_map<std::string, std::size_t> per_sender_;
    std::map<std::pair<std::string, std::uint16_t>, std::size_t> per_name_;
};

}  // namespace ardenfell::mdns
