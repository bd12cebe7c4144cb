#include "mdns/querier.hpp"

#include <algorithm>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>

#include "mdns/txt.hpp"

namespace ardenfell::mdns {
namespace {

using namespace std::chrono_literals;

constexpr Duration goodbye_delay = 1s;
constexpr Duration max_browse_interval = 3600s;
constexpr int max_ask_attempts = 6;
constexpr std::uint16_t truncated_flag = 0x0200;

bool ends_with_ci(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) {
        return false;
    }
    return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

std::size_t question_size(const Question& q) {
    return q.name.wire_length() + 4;
}

// An upper bound of a record's size on the wire (names counted uncompressed).
std::size_t record_size(const ResourceRecord& r) {
    std::size_t data = 0;
    if (auto* ptr = std::get_if<PtrData>(&r.data)) {
        data = ptr->target.wire_length();
    }
    return r.name.wire_length() + 10 + data;
}

}  // namespace

Querier::Querier(SendFn send, QuerierOptions options)
    : send_(std::move(send)), options_(options), random_(options.seed) {}

void Querier::interfaces_changed(const std::vector<Interface>& added,
                                 const std::vector<std::uint32_t>& removed, TimePoint now) {
    for (auto index : removed) {
        interfaces_.erase(index);
        outgoing_.erase(index);
    }
    for (const auto& interface : added) {
        interfaces_[interface.index] = interface;
        // A browse already running asks on the new link at once, without known answers: what we cached
        // from an earlier life of this interface may be stale there.
        for (auto& browse : browses_) {
            if (browse.interval > 1s || browse.next_query > now) {
                send_browse_query(browse, interface.index, now);
            }
        }
    }
}

ardenfell::Result<void> Querier::check_service_type(std::string_view service_type) {
    if (!ends_with_ci(service_type, "._tcp.local.") && !ends_with_ci(service_type, "._udp.local.")) {
        return ardenfell::fail("service type must end with \"._tcp.local.\" or \"._udp.local.\"");
    }
    auto name = DnsName::from_text(service_type);
    if (!name || name->labels.size() < 3) {
        return ardenfell::fail("invalid service type");
    }
    return {};
}

ardenfell::Result<void> Querier::browse(std::string_view service_type, EventFn sink, TimePoint now) {
    if (auto valid = check_service_type(service_type); !valid) {
        return valid;
    }
    auto name = DnsName::from_text(service_type);
    Browse browse;
    browse.query_name = *name;
    browse.query_key = name->key();
    const auto& labels = name->labels;
    const bool sub = labels.size() >= 5 && DnsName{{labels[1]}}.key() == DnsName{{"_sub"}}.key();
    if (sub) {
        browse.service_type = DnsName{{labels.begin() + 2, labels.end()}}.to_text();
        browse.sub_type = name->to_text();
    } else {
        browse.service_type = name->to_text();
    }
    browse.sink = std::move(sink);
    browse.next_query = now;
    browse.interval = 1s;
    browses_by_query_[browse.query_key].push_back(browses_.size());
    browses_.push_back(std::move(browse));
    return {};
}

void Querier::handle_packet(std::span<const std::uint8_t> packet, std::uint32_t interface_index,
                            TimePoint now) {
    auto message = parse_message(packet);
    if (!message || !message->is_response()) {
        return;
    }
    const unsigned opcode = (message->flags >> 11) & 0xF;
    const unsigned rcode = message->flags & 0xF;
    if (opcode != 0 || rcode != 0) {
        return;
    }
    // PTRs first, then what they name, then the hosts: each pass decides what the next one wants.
    static constexpr std::uint16_t passes[3][2] = {
        {dns_type::PTR, dns_type::PTR}, {dns_type::SRV, dns_type::TXT}, {dns_type::A, dns_type::AAAA}};
    for (const auto& pass : passes) {
        for (const auto* section : {&message->answers, &message->additionals}) {
            for (const auto& record : *section) {
                if ((record.type == pass[0] || record.type == pass[1]) && record.rclass == dns_class_in &&
                    wanted(record)) {
                    accept_record(record, interface_index, now);
                }
            }
        }
    }
    evaluate(now);
}

bool Querier::wanted(const ResourceRecord& record) const {
    const std::string key = record.name.key();
    switch (record.type) {
        case dns_type::PTR:
            return browses_by_query_.contains(key);
        case dns_type::SRV:
        case dns_type::TXT:
            return instances_.contains(key);
        case dns_type::A:
        case dns_type::AAAA:
            return hosts_.contains(key);
        default:
            return false;
    }
}

void Querier::accept_record(const ResourceRecord& record, std::uint32_t interface_index, TimePoint now) {
    CacheKey key{record.name.key(), record.type, rdata_key(record), interface_index};
    auto it = entries_.find(key);
    if (record.ttl == 0) {
        if (it != entries_.end()) {
            expire_soon(it->first, it->second, now, false);
        }
        return;
    }
    if (record.cache_flush) {
        flush_others(record, interface_index, now);
    }
    if (it != entries_.end()) {
        auto& entry = it->second;
        entry.record = record;
        entry.received = now;
        entry.ttl = std::max<Duration>(std::chrono::seconds(record.ttl), options_.min_ttl);
        entry.expires = now + entry.ttl;
        entry.refresh_stage = 0;
        entry.flushed = false;
        reschedule(it->first, entry);
        return;
    }
    if (entries_.size() >= options_.max_records) {
        return;
    }
    insert_entry(std::move(key), record, now);
    touch(record);
}

void Querier::flush_others(const ResourceRecord& record, std::uint32_t interface_index, TimePoint now) {
    const std::string name = record.name.key();
    const std::string rdata = rdata_key(record);
    for (auto it = entries_.lower_bound(CacheKey{name, record.type, {}, 0});
         it != entries_.end() && it->first.name == name && it->first.type == record.type; ++it) {
        if (it->first.interface_index == interface_index && it->first.rdata != rdata &&
            it->second.received + goodbye_delay <= now) {
            expire_soon(it->first, it->second, now, true);
            touch(it->second.record);
        }
    }
}

void Querier::insert_entry(CacheKey key, const ResourceRecord& record, TimePoint now) {
    CacheEntry entry;
    entry.record = record;
    entry.received = now;
    entry.ttl = std::max<Duration>(std::chrono::seconds(record.ttl), options_.min_ttl);
    entry.expires = now + entry.ttl;
    // Up to 2 % of the TTL added to each refresh point, so many querying hosts do not ask in step.
    std::uniform_int_distribution<long long> jitter(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(entry.ttl).count() / 50);
    for (auto& j : entry.refresh_jitter) {
        j = std::chrono::milliseconds(jitter(random_));
    }
    auto [it, inserted] = entries_.emplace(std::move(key), std::move(entry));
    it->second.scheduled = TimePoint::max();
    reschedule(it->first, it->second);
}

void Querier::erase_entry(std::map<CacheKey, CacheEntry>::iterator it) {
    timeline_.erase({it->second.scheduled, it->first});
    entries_.erase(it);
}

void Querier::reschedule(const CacheKey& key, CacheEntry& entry) {
    timeline_.erase({entry.scheduled, key});
    TimePoint next = entry.expires;
    if (entry.refresh_stage < 4) {
        const auto point = entry.received + entry.ttl * (80 + 5 * entry.refresh_stage) / 100 +
                           entry.refresh_jitter[entry.refresh_stage];
        next = std::min(next, point);
    }
    entry.scheduled = next;
    timeline_.insert({next, key});
}

void Querier::expire_soon(const CacheKey& key, CacheEntry& entry, TimePoint now, bool flushed) {
    entry.expires = std::min(entry.expires, now + goodbye_delay);
    entry.flushed = entry.flushed || flushed;
    entry.refresh_stage = 4;
    reschedule(key, entry);
}

void Querier::touch(const ResourceRecord& record) {
    const std::string key = record.name.key();
    switch (record.type) {
        case dns_type::PTR: {
            const auto& target = std::get<PtrData>(record.data).target;
            const std::string instance_key = target.key();
            auto browses = browses_by_query_.find(key);
            if (browses == browses_by_query_.end()) {
                return;
            }
            auto& instance = instances_[instance_key];
            if (instance.name.labels.empty()) {
                instance.name = target;
            }
            for (auto b : browses->second) {
                instance.views.try_emplace(b);
            }
            dirty_.insert(instance_key);
            return;
        }
        case dns_type::SRV:
            update_targets(key);
            [[fallthrough]];
        case dns_type::TXT:
            if (instances_.contains(key)) {
                dirty_.insert(key);
            }
            return;
        case dns_type::A:
        case dns_type::AAAA:
            if (auto host = hosts_.find(key); host != hosts_.end()) {
                dirty_.insert(host->second.begin(), host->second.end());
            }
            return;
    }
}

void Querier::update_targets(const std::string& instance_key) {
    auto instance = instances_.find(instance_key);
    if (instance == instances_.end()) {
        return;
    }
    std::set<std::string> targets;
    for (auto it = entries_.lower_bound(CacheKey{instance_key, dns_type::SRV, {}, 0});
         it != entries_.end() && it->first.name == instance_key && it->first.type == dns_type::SRV; ++it) {
        targets.insert(std::get<SrvData>(it->second.record.data).target.key());
    }
    for (const auto& old : instance->second.targets) {
        if (!targets.contains(old)) {
            auto host = hosts_.find(old);
            if (host != hosts_.end() && host->second.erase(instance_key) && host->second.empty()) {
                hosts_.erase(host);
            }
        }
    }
    for (const auto& target : targets) {
        hosts_[target].insert(instance_key);
    }
    instance->second.targets = std::move(targets);
}

bool Querier::has_records(const std::string& name_key, std::uint16_t type) const {
    auto it = entries_.lower_bound(CacheKey{name_key, type, {}, 0});
    return it != entries_.end() && it->first.name == name_key && it->first.type == type;
}

bool Querier::has_ptr(const std::string& query_key, const std::string& instance_key) const {
    auto it = entries_.lower_bound(CacheKey{query_key, dns_type::PTR, instance_key, 0});
    return it != entries_.end() && it->first.name == query_key && it->first.type == dns_type::PTR &&
           it->first.rdata == instance_key;
}

std::optional<ResolvedService> Querier::snapshot(const Instance& instance, const Browse& browse) const {
    const std::string key = instance.name.key();
    // The newest record wins while an older one waits out its last second after a flush or goodbye.
    auto newest = [&](const std::string& name, std::uint16_t type) -> const CacheEntry* {
        const CacheEntry* best = nullptr;
        for (auto it = entries_.lower_bound(CacheKey{name, type, {}, 0});
             it != entries_.end() && it->first.name == name && it->first.type == type; ++it) {
            if (it->second.flushed) {
                continue;  // a flushed record no longer describes the service
            }
            if (!best || it->second.received > best->received ||
                (it->second.received == best->received && it->second.expires > best->expires)) {
                best = &it->second;
            }
        }
        return best;
    };
    const CacheEntry* srv_entry = newest(key, dns_type::SRV);
    if (!srv_entry) {
        return std::nullopt;
    }
    const auto& srv = std::get<SrvData>(srv_entry->record.data);
    const std::string host = srv.target.key();
    ResolvedService service;
    for (std::uint16_t type : {dns_type::A, dns_type::AAAA}) {
        for (auto it = entries_.lower_bound(CacheKey{host, type, {}, 0});
             it != entries_.end() && it->first.name == host && it->first.type == type; ++it) {
            if (it->second.flushed) {
                continue;
            }
            ScopedAddress address;
            if (type == dns_type::A) {
                address.address = boost::asio::ip::address_v4(std::get<AData>(it->second.record.data).bytes);
            } else {
                boost::asio::ip::address_v6 v6(std::get<AaaaData>(it->second.record.data).bytes);
                address.address = v6;
                if (v6.is_link_local()) {
                    address.scope_id = it->first.interface_index;
                }
            }
            if (std::find(service.addresses.begin(), service.addresses.end(), address) ==
                service.addresses.end()) {
                service.addresses.push_back(address);
            }
        }
    }
    if (service.addresses.empty()) {
        return std::nullopt;
    }
    std::sort(service.addresses.begin(), service.addresses.end(), [](const auto& a, const auto& b) {
        return std::tie(a.address, a.scope_id) < std::tie(b.address, b.scope_id);
    });
    service.service_type = browse.service_type;
    service.sub_type = browse.sub_type;
    service.full_name = instance.name.to_text();
    service.host_name = srv.target.to_text();
    service.port = srv.port;
    if (const CacheEntry* txt = newest(key, dns_type::TXT)) {
        service.txt = parse_txt_properties(std::get<TxtData>(txt->record.data).strings);
    }
    return service;
}

void Querier::evaluate(TimePoint now) {
    auto dirty = std::move(dirty_);
    dirty_.clear();
    for (const auto& key : dirty) {
        auto found = instances_.find(key);
        if (found == instances_.end()) {
            continue;
        }
        auto& instance = found->second;
        for (auto view = instance.views.begin(); view != instance.views.end();) {
            const auto& browse = browses_[view->first];
            if (!has_ptr(browse.query_key, key)) {
                if (view->second.found) {
                    emit(view->first, ServiceRemoved{browse.service_type, instance.name.to_text()});
                }
                view = instance.views.erase(view);
                continue;
            }
            if (!view->second.found) {
                view->second.found = true;
                emit(view->first, ServiceFound{browse.service_type, instance.name.to_text()});
            }
            auto service = snapshot(instance, browse);
            if (service) {
                if (!view->second.reported || *view->second.reported != *service) {
                    view->second.reported = service;
                    emit(view->first, ServiceResolvedEvent{std::move(*service)});
                }
            } else if (view->second.reported && !has_records(key, dns_type::SRV)) {
                view->second.reported.reset();
                emit(view->first, ServiceRemoved{browse.service_type, instance.name.to_text()});
            }
            ++view;
        }
        if (instance.views.empty()) {
            for (const auto& target : instance.targets) {
                auto host = hosts_.find(target);
                if (host != hosts_.end() && host->second.erase(key) && host->second.empty()) {
                    hosts_.erase(host);
                }
            }
            instances_.erase(found);
            continue;
        }
        // Ask for whatever the answers left out (a PTR-only answer, a host without addresses).
        const TimePoint due = now + options_.question_delay;
        if (!has_records(key, dns_type::SRV)) {
            ask(instance.name, dns_type::SRV, due);
        }
        if (!has_records(key, dns_type::TXT)) {
            ask(instance.name, dns_type::TXT, due);
        }
        for (auto it = entries_.lower_bound(CacheKey{key, dns_type::SRV, {}, 0});
             it != entries_.end() && it->first.name == key && it->first.type == dns_type::SRV; ++it) {
            const auto& target = std::get<SrvData>(it->second.record.data).target;
            const std::string host = target.key();
            if (!has_records(host, dns_type::A) && !has_records(host, dns_type::AAAA)) {
                ask(target, dns_type::A, due);
                ask(target, dns_type::AAAA, due);
            }
        }
    }
}

void Querier::ask(const DnsName& name, std::uint16_t type, TimePoint due) {
    pending_asks_.try_emplace({name.key(), type}, PendingAsk{name, type, due, 0});
}

void Querier::queue_question(std::uint32_t interface_index, const DnsName& name, std::uint16_t type) {
    if (!interfaces_.contains(interface_index)) {
        return;
    }
    if (outgoing_seen_.insert({interface_index, name.key(), type}).second) {
        outgoing_[interface_index].push_back(Question{name, type, dns_class_in, false});
    }
}

void Querier::send_browse_query(Browse& browse, std::optional<std::uint32_t> only_interface, TimePoint now) {
    for (const auto& [index, interface] : interfaces_) {
        if (only_interface && index != *only_interface) {
            continue;
        }
        // Known answers: PTRs heard on this link that still have more than half their TTL, so responders
        // need not repeat them. A message that cannot hold them all is marked truncated and continued.
        std::vector<ResourceRecord> known;
        if (!only_interface) {
            for (auto it = entries_.lower_bound(CacheKey{browse.query_key, dns_type::PTR, {}, 0});
                 it != entries_.end() && it->first.name == browse.query_key &&
                 it->first.type == dns_type::PTR;
                 ++it) {
                const auto& entry = it->second;
                if (it->first.interface_index != index || entry.refresh_stage >= 4 ||
                    entry.expires - now <= entry.ttl / 2) {
                    continue;
                }
                ResourceRecord record = entry.record;
                record.cache_flush = false;
                record.ttl = static_cast<std::uint32_t>(
                    std::chrono::duration_cast<std::chrono::seconds>(entry.expires - now).count());
                known.push_back(std::move(record));
            }
        }
        DnsMessage message;
        message.questions.push_back(Question{browse.query_name, dns_type::PTR, dns_class_in, false});
        std::size_t size = 12 + question_size(message.questions.front());
        for (auto& record : known) {
            const std::size_t add = record_size(record);
            if (size + add > options_.max_packet_size && !message.answers.empty()) {
                message.flags |= truncated_flag;
                send_(serialize_message(message), index);
                message = DnsMessage{};
                size = 12;
            }
            size += add;
            message.answers.push_back(std::move(record));
        }
        send_(serialize_message(message), index);
    }
}

void Querier::flush_questions() {
    for (auto& [index, questions] : outgoing_) {
        DnsMessage message;
        std::size_t size = 12;
        for (auto& question : questions) {
            const std::size_t add = question_size(question);
            if (size + add > options_.max_packet_size && !message.questions.empty()) {
                send_(serialize_message(message), index);
                message = DnsMessage{};
                size = 12;
            }
            size += add;
            message.questions.push_back(std::move(question));
        }
        if (!message.questions.empty()) {
            send_(serialize_message(message), index);
        }
    }
    outgoing_.clear();
    outgoing_seen_.clear();
}

void Querier::run_timers(TimePoint now) {
    while (!timeline_.empty() && timeline_.begin()->first <= now) {
        const CacheKey key = timeline_.begin()->second;
        timeline_.erase(timeline_.begin());
        auto it = entries_.find(key);
        if (it == entries_.end()) {
            continue;
        }
        auto& entry = it->second;
        entry.scheduled = TimePoint::max();
        if (entry.expires <= now) {
            const ResourceRecord record = std::move(entry.record);
            entries_.erase(it);
            touch(record);
            continue;
        }
        // A refresh point passed: ask once, even if several points passed while we were away.
        while (entry.refresh_stage < 4 && entry.received + entry.ttl * (80 + 5 * entry.refresh_stage) / 100 +
                                                  entry.refresh_jitter[entry.refresh_stage] <=
                                              now) {
            ++entry.refresh_stage;
        }
        if (wanted(entry.record)) {
            queue_question(key.interface_index, entry.record.name, entry.record.type);
        }
        reschedule(key, entry);
    }

    for (std::size_t b = 0; b < browses_.size(); ++b) {
        auto& browse = browses_[b];
        if (browse.next_query > now) {
            continue;
        }
        send_browse_query(browse, std::nullopt, now);
        const auto count = interfaces_.size();
        emit(b, SearchStarted{browse.query_name.to_text() + " on " + std::to_string(count) +
                              (count == 1 ? " interface" : " interfaces")});
        browse.next_query = now + browse.interval;
        browse.interval = std::min(browse.interval * 2, max_browse_interval);
    }

    evaluate(now);

    for (auto it = pending_asks_.begin(); it != pending_asks_.end();) {
        auto& ask = it->second;
        if (ask.due > now) {
            ++it;
            continue;
        }
        const std::string& name = it->first.first;
        bool still_missing = false;
        if (ask.type == dns_type::SRV || ask.type == dns_type::TXT) {
            still_missing = instances_.contains(name) && !has_records(name, ask.type);
        } else {
            still_missing = hosts_.contains(name) && !has_records(name, dns_type::A) &&
                            !has_records(name, dns_type::AAAA);
        }
        if (!still_missing || ask.attempts >= max_ask_attempts) {
            it = pending_asks_.erase(it);
            continue;
        }
        for (const auto& [index, interface] : interfaces_) {
            queue_question(index, ask.name, ask.type);
        }
        ask.due = now + std::chrono::seconds(1 << ask.attempts);
        ++ask.attempts;
        ++it;
    }

    flush_questions();
}

std::optional<TimePoint> Querier::next_deadline() const {
    std::optional<TimePoint> next;
    auto consider = [&](TimePoint t) {
        if (!next || t < *next) {
            next = t;
        }
    };
    if (!timeline_.empty()) {
        consider(timeline_.begin()->first);
    }
    for (const auto& browse : browses_) {
        consider(browse.next_query);
    }
    for (const auto& [key, ask] : pending_asks_) {
        consider(ask.due);
    }
    return next;
}

void Querier::emit(std::size_t browse_index, ServiceEvent event) {
    if (browses_[browse_index].sink) {
        browses_[browse_index].sink(std::move(event));
    }
}

}  // namespace ardenfell::mdns
