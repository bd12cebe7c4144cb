#include "mdns/record_cache.hpp"

#include <utility>

namespace ardenfell::mdns {

RecordCache::Run<RecordCache::iterator> RecordCache::records(const std::string& name, std::uint16_t type) {
    auto first = entries_.lower_bound(CacheKey{name, type, {}, 0});
    auto last = first;
    while (last != entries_.end() && last->first.name == name && last->first.type == type) {
        ++last;
    }
    return {first, last};
}

RecordCache::Run<RecordCache::const_iterator> RecordCache::records(const std::string& name,
                                                                   std::uint16_t type) const {
    auto first = entries_.lower_bound(CacheKey{name, type, {}, 0});
    auto last = first;
    while (last != entries_.end() && last->first.name == name && last->first.type == type) {
        ++last;
    }
    return {first, last};
}

RecordCache::Run<RecordCache::iterator> RecordCache::records(const std::string& name, std::uint16_t type,
                                                             const std::string& rdata) {
    auto first = entries_.lower_bound(CacheKey{name, type, rdata, 0});
    auto last = first;
    while (last != entries_.end() && last->first.name == name && last->first.type == type &&
           last->first.rdata == rdata) {
        ++last;
    }
    return {first, last};
}

bool RecordCache::contains(const std::string& name, std::uint16_t type, const std::string& rdata) const {
    auto it = entries_.lower_bound(CacheKey{name, type, rdata, 0});
    return it != entries_.end() && it->first.name == name && it->first.type == type &&
           it->first.rdata == rdata;
}

std::size_t RecordCache::count_of_name(const CacheKey& key) const {
    auto it = per_name_.find({key.name, key.type});
    return it == per_name_.end() ? 0 : it->second;
}

std::size_t RecordCache::count_of_sender(const std::string& sender) const {
    auto it = by_sender_.find(sender);
    return it == by_sender_.end() ? 0 : it->second.size();
}

// A flushed record is on its way out anyway; else the one that came first. Never the one arriving: it is not
// stored yet, so the last value announced is always the one kept.
RecordCache::iterator RecordCache::oldest_of_name(const CacheKey& key) {
    auto same = records(key.name, key.type);
    auto chosen = same.end();
    for (auto it = same.begin(); it != same.end(); ++it) {
        if (chosen == same.end() || std::pair{!it->second.flushed, it->second.arrival} <
                                        std::pair{!chosen->second.flushed, chosen->second.arrival}) {
            chosen = it;
        }
    }
    return chosen;
}

// What least likely matters, or end() when the arriving record gets no room. First a record that the arriving
// one replaces. A sender that holds more than a few services' worth gets nothing else: a flood fills the
// store once and is then refused, rather than turning the store over (and what the browse reports) for as
// long as it goes on. For any other sender: a record of no resolved service (an instance that never resolved,
// or what an evicted service left behind), oldest first, but only one that came before the arriving record,
// since the records of the message being read wait for each other, a PTR for the SRV behind it; else the
// oldest record of the sender that holds the most, when that is more than a few services' worth. The records
// of a resolved service from a sender of a device's size never make room.
RecordCache::iterator RecordCache::room_in_store(const CacheKey& key, const CacheEntry& arriving,
                                                 bool name_bounded) {
    // (Only a bounded name is worth the look: the PTRs of a browsed type, one per service, are never
    // flushed.)
    auto same = name_bounded ? records(key.name, key.type) : Run<iterator>{entries_.end(), entries_.end()};
    for (auto it = same.begin(); it != same.end(); ++it) {
        if (it->second.flushed) {
            return it;
        }
    }
    if (count_of_sender(arriving.sender) > limits_.sender_floor) {
        return entries_.end();
    }
    if (!unrelated_.empty() && unrelated_.begin()->second->second.received < arriving.received) {
        return unrelated_.begin()->second;
    }
    if (auto largest = sender_sizes_.rbegin();
        largest != sender_sizes_.rend() && largest->first > limits_.sender_floor) {
        return by_sender_.at(largest->second).begin()->second;
    }
    return entries_.end();
}

void RecordCache::evict(iterator it, std::vector<ResourceRecord>& evicted) {
    evicted.push_back(std::move(it->second.record));
    erase(it);
}

void RecordCache::sender_resized(const std::string& sender, std::size_t before, std::size_t after) {
    if (before > 0) {
        sender_sizes_.erase({before, sender});
    }
    if (after > 0) {
        sender_sizes_.insert({after, sender});
    }
}

void RecordCache::index(iterator it) {
    const auto& entry = it->second;
    auto& mine = by_sender_[entry.sender];
    mine.emplace(entry.arrival, it);
    sender_resized(entry.sender, mine.size() - 1, mine.size());
    if (!entry.related) {
        unrelated_.emplace(entry.arrival, it);
    }
}

void RecordCache::unindex(iterator it) {
    const auto& entry = it->second;
    if (auto mine = by_sender_.find(entry.sender);
        mine != by_sender_.end() && mine->second.erase(entry.arrival)) {
        sender_resized(entry.sender, mine->second.size() + 1, mine->second.size());
        if (mine->second.empty()) {
            by_sender_.erase(mine);
        }
    }
    if (!entry.related) {
        unrelated_.erase(entry.arrival);
    }
}

RecordCache::iterator RecordCache::insert(CacheKey key, CacheEntry entry, bool name_bounded,
                                          std::vector<ResourceRecord>& evicted) {
    if (count_of_sender(entry.sender) >= limits_.max_per_sender) {
        return entries_.end();
    }
    entry.related = false;
    entry.scheduled = TimePoint::max();
    entry.arrival = ++arrivals_;
    if (name_bounded) {
        while (count_of_name(key) > 0 && count_of_name(key) >= limits_.max_per_name) {
            evict(oldest_of_name(key), evicted);
        }
    }
    while (!entries_.empty() && entries_.size() >= limits_.max_records) {
        auto room = room_in_store(key, entry, name_bounded);
        if (room == entries_.end()) {
            return entries_.end();
        }
        evict(room, evicted);
    }
    auto [it, inserted] = entries_.emplace(std::move(key), std::move(entry));
    ++per_name_[{it->first.name, it->first.type}];
    index(it);
    return it;
}

void RecordCache::erase(iterator it) {
    timeline_.erase({it->second.scheduled, it->first});
    unindex(it);
    if (auto named = per_name_.find({it->first.name, it->first.type});
        named != per_name_.end() && --named->second == 0) {
        per_name_.erase(named);
    }
    entries_.erase(it);
}

void RecordCache::renew(iterator it, TimePoint received, const std::string& sender) {
    unindex(it);
    it->second.received = received;
    it->second.arrival = ++arrivals_;
    it->second.sender = sender;
    index(it);
}

void RecordCache::set_related(iterator it, bool related) {
    auto& entry = it->second;
    if (entry.related == related) {
        return;
    }
    entry.related = related;
    if (related) {
        unrelated_.erase(entry.arrival);
    } else {
        unrelated_.emplace(entry.arrival, it);
    }
}

void RecordCache::schedule(iterator it, TimePoint at) {
    timeline_.erase({it->second.scheduled, it->first});
    it->second.scheduled = at;
    timeline_.insert({at, it->first});
}

std::optional<TimePoint> RecordCache::next_due() const {
    if (timeline_.empty()) {
        return std::nullopt;
    }
    return timeline_.begin()->first;
}

std::optional<RecordCache::iterator> RecordCache::take_due(TimePoint now) {
    while (!timeline_.empty() && timeline_.begin()->first <= now) {
        const CacheKey key = timeline_.begin()->second;
        timeline_.erase(timeline_.begin());
        auto it = entries_.find(key);
        if (it != entries_.end()) {
            it->second.scheduled = TimePoint::max();
            return it;
        }
    }
    return std::nullopt;
}

}  // namespace ardenfell::mdns
