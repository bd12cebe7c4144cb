// The querier's record store: every record by name, type, data and arrival interface, the one point in time
// at which each next needs attention (a refresh question or its expiry), and the bounds that keep a flood
// from crowding out what a browse needs:
// - One name and type holds a few records. The newest is always kept: its flushed and then its oldest records
//   make room, so the last value announced is the one held.
// - One sender holds a share of the store; beyond it its records are refused.
// - A full store makes room from a flushed record of the same name and type (the new record replaces it).
//   Beyond that it makes room only for a sender that holds a few services' worth: from its oldest record of
//   no resolved service, else from the oldest record of the sender that holds the most, if that sender holds
//   more than a few services' worth. A flood fills the store once and is then refused, while a device that
//   announces itself among it finds room at once, and a device already listed is never evicted for another.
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

    // Kept by the cache (change them through it): when, in which order and from whom the record last came,
    // whether it belongs to a service that a browse reports, and its point on the timeline.
    TimePoint received;
    std::uint64_t arrival = 0;  // grows with every record stored or renewed; no two records share one
    std::string sender;
    bool related = false;
    TimePoint scheduled = TimePoint::max();
};

struct CacheLimits {
    std::size_t max_records = 10000;
    std::size_t max_per_sender = 5000;
    std::size_t max_per_name = 32;  // records of one name and type
    // A few services' worth: a full store still makes room for a sender holding no more than this, and only
    // from a sender holding more.
    std::size_t sender_floor = 64;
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

    // Stores a record that is not cached yet, as the newest, and gives it, or end() when its sender has no
    // more room. Where a bound is reached the records that make room are dropped and appended to `evicted`
    // (see the top of this file). With `name_bounded` false the name may hold any number of records (the PTRs
    // of a browsed type, one per service). The new record starts unrelated.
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
    using ByArrival = std::map<std::uint64_t, iterator>;  // oldest first

    std::size_t count_of_name(const CacheKey& key) const;
    std::size_t count_of_sender(const std::string& sender) const;
    // What leaves for a new record: of its name and type, and of a full store.
    iterator oldest_of_name(const CacheKey& key);
    iterator room_in_store(const CacheKey& key, const CacheEntry& arriving, bool name_bounded);
    void evict(iterator it, std::vector<ResourceRecord>& evicted);
    // Enter a record into the indexes by arrival (sender, unrelated) and take it out of them again.
    void index(iterator it);
    void unindex(iterator it);
    void sender_resized(const std::string& sender, std::size_t before, std::size_t after);

    CacheLimits limits_;
    Map entries_;
    std::uint64_t arrivals_ = 0;
    std::set<Slot> timeline_;
    ByArrival unrelated_;
    std::unordered_map<std::string, ByArrival> by_sender_;
    std::set<std::pair<std::size_t, std::string>> sender_sizes_;  // the sender holding the most comes last
    std::map<std::pair<std::string, std::uint16_t>, std::size_t> per_name_;
};

}  // namespace ardenfell::mdns
