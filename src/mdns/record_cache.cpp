#include "mdns/record_cache.hpp"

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

void RecordCache::count(const CacheKey& key, const CacheEntry& entry, bool add) {
    auto adjust = [add](auto& map, const auto& k) {
        auto it = map.find(k);
        if (add) {
            if (it == map.end()) {
                map.emplace(k, 1);
            } else {
                ++it->second;
            }
        } else if (it != map.end() && --it->second == 0) {
            map.erase(it);
        }
    };
    adjust(per_sender_, entry.sender);
    adjust(per_name_, std::pair{key.name, key.type});
}

RecordCache::iterator RecordCache::insert(CacheKey key, CacheEntry entry, bool name_bounded,
                                          std::vector<ResourceRecord>& evicted) {
    if (auto held = per_sender_.find(entry.sender);
        held != per_sender_.end() && held->second >= limits_.max_per_sender) {
        return entries_.end();
    }
    if (name_bounded && count_of_name(key) >= limits_.max_per_name) {
        return entries_.end();
    }
    if (entries_.size() >= limits_.max_records) {
        if (unrelated_by_age_.empty()) {
            return entries_.end();
        }
        auto oldest = entries_.find(unrelated_by_age_.begin()->second);
        evicted.push_back(std::move(oldest->second.record));
        erase(oldest);
    }
    entry.related = false;
    entry.scheduled = TimePoint::max();
    auto [it, inserted] = entries_.emplace(std::move(key), std::move(entry));
    count(it->first, it->second, true);
    unrelated_by_age_.insert({it->second.received, it->first});
    return it;
}

void RecordCache::erase(iterator it) {
    timeline_.erase({it->second.scheduled, it->first});
    if (!it->second.related) {
        unrelated_by_age_.erase({it->second.received, it->first});
    }
    count(it->first, it->second, false);
    entries_.erase(it);
}

void RecordCache::renew(iterator it, TimePoint received, const std::string& sender) {
    auto& entry = it->second;
    if (!entry.related) {
        unrelated_by_age_.erase({entry.received, it->first});
        unrelated_by_age_.insert({received, it->first});
    }
    entry.received = received;
    if (entry.sender != sender) {
        count(it->first, entry, false);
        entry.sender = sender;
        count(it->first, entry, true);
    }
}

void RecordCache::set_related(iterator it, bool related) {
    auto& entry = it->second;
    if (entry.related == related) {
        return;
    }
    entry.related = related;
    if (related) {
        unrelated_by_age_.erase({entry.received, it->first});
    } else {
        unrelated_by_age_.insert({entry.received, it->first});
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
