/*
 * Keeps the mDNS querier's state and drives it from calls made by its owner. handle_packet parses
 * a response and caches the records some browse wants: PTRs go first so their instances exist
 * before SRV and TXT are judged, and SRVs come before addresses so the hosts are known. Every
 * cache change goes through touch, which marks instances dirty. evaluate turns dirty instances
 * into per-browse found, resolved and removed events and files asks for whatever is still missing.
 * run_timers expires and refreshes records, sends browse queries with backoff, then sends asks and
 * queued questions within a token-bucket budget, and next_deadline tells the caller when to call
 * it again.
 */
#include "mdns/querier.hpp"

#include <algorithm>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>

#include "common/ascii.hpp"
#include "mdns/txt.hpp"

namespace ardenfell::mdns {
namespace {

using namespace std::chrono_literals;

// A goodbye or a flushed record lingers this long before it goes. A record younger than this
// survives a flush as part of the same announcement.
constexpr Duration kGoodbyeDelay = 1s;
// Browse queries back off from 1 s, doubling each time: 1, 2, 4 … 2048 s, then every 3600 s.
constexpr Duration kMaxBrowseInterval = 3600s;
// With the 1<<attempts backoff, questions go out about 0, 1, 3, 7, 15 and 31 s after the first due
// time, and the ask is dropped at 63 s.
constexpr int kMaxAskAttempts = 6;
// The TC bit. It is set on a query whose known answers continue in a following packet.
constexpr std::uint16_t kTruncatedFlag = 0x0200;

bool ends_with_ci(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) {
        return false;
    }
    return ascii::iequals(text.substr(text.size() - suffix.size()), suffix);
}

// The uncompressed name plus the 16-bit type and class.
std::size_t question_size(const Question& q) {
    return q.name.wire_length() + 4;
}

// An upper bound of a record's size on the wire (names counted uncompressed).
std::size_t record_size(const ResourceRecord& r) {
    // Adds the 10 bytes of type, class, TTL and RDLENGTH. Only PTR data is counted, because the
    // known-answer lists sized here hold PTRs alone.
    std::size_t data = 0;
    if (auto* ptr = std::get_if<PtrData>(&r.data)) {
        data = ptr->target.wire_length();
    }
    return r.name.wire_length() + 10 + data;
}

// A TTL with its top bit set counts as 0, a goodbye (RFC 2181, section 8).
std::uint32_t effective_ttl(std::uint32_t ttl) {
    // A TTL of 0x80000000 or above reads as 0, so the record is handled as a goodbye.
    return (ttl & 0x8000'0000u) ? 0 : ttl;
}

// The points at 80, 85, 90 and 95 % of the TTL at which a record is asked for again, each with its jitter.
// Reckoned in milliseconds, so no TTL can overflow the clock's arithmetic.
TimePoint refresh_point(const CacheEntry& entry, int stage) {
    // Milliseconds times at most 95 fits easily in 64 bits. For a 120 s TTL, stage 0 lands 96 000
    // ms after receipt, plus its jitter.
    const auto ttl = std::chrono::duration_cast<std::chrono::milliseconds>(entry.ttl).count();
    return entry.received + std::chrono::milliseconds(ttl * (80 + 5 * stage) / 100) +
           entry.refresh_jitter[stage];
}

}  // namespace

// The random engine is seeded from the options, so a given seed repeats the same jitter. The cache
// takes its limits from the same options.
Querier::Querier(SendFn send, QuerierOptions options)
    : send_(std::move(send)),
      options_(options),
      random_(options.seed),
      cache_(CacheLimits{options.max_records, options.max_records_per_sender, options.max_records_per_name}) {
}

void Querier::interfaces_changed(const std::vector<Interface>& added,
                                 const std::vector<std::uint32_t>& removed, TimePoint now) {
    // Questions queued for a removed interface are dropped along with it.
    for (auto index : removed) {
        interfaces_.erase(index);
        outgoing_.erase(index);
    }
    for (const auto& interface : added) {
        interfaces_[interface.index] = interface;
        // A browse already running asks on the new link at once, without known answers: what we cached
        // from an earlier life of this interface may be stale there.
        for (auto& browse : browses_) {
            // False only for a browse whose first query is still due; run_timers will send that
            // query on every interface, this one included.
            if (browse.interval > 1s || browse.next_query > now) {
                send_browse_query(browse, interface.index, now);
            }
        }
    }
}

ardenfell::Result<void> Querier::check_service_type(std::string_view service_type) {
    // The suffix check ignores case, so "_X._TCP.LOCAL." passes.
    if (!ends_with_ci(service_type, "._tcp.local.") && !ends_with_ci(service_type, "._udp.local.")) {
        return ardenfell::fail("service type must end with \"._tcp.local.\" or \"._udp.local.\"");
    }
    auto name = DnsName::from_text(service_type);
    // The name must also parse, so "a..b._tcp.local." or a label longer than 63 bytes fails here.
    if (!name || name->labels.size() < 3) {
        return ardenfell::fail("invalid service type");
    }
    return {};
}

ardenfell::Result<void> Querier::browse(std::string_view service_type, EventFn sink, TimePoint now) {
    if (auto valid = check_service_type(service_type); !valid) {
        return valid;
    }
    // Cannot fail here, because check_service_type has just parsed the same text.
    auto name = DnsName::from_text(service_type);
    Browse browse;
    browse.query_name = *name;
    browse.query_key = name->key();
    const auto& labels = name->labels;
    // A sub-type browse looks like "<sub>._sub._x._tcp.local.": five or more labels with "_sub",
    // matched without case, as the second. Its events carry the plain type and the full sub-type
    // name.
    const bool sub = labels.size() >= 5 && DnsName{{labels[1]}}.key() == DnsName{{"_sub"}}.key();
    if (sub) {
        browse.service_type = DnsName{{labels.begin() + 2, labels.end()}}.to_text();
        browse.sub_type = name->to_text();
    } else {
        browse.service_type = name->to_text();
    }
    browse.sink = std::move(sink);
    // The first query is due at once, and later ones back off from 1 s in run_timers.
    browse.next_query = now;
    browse.interval = 1s;
    // Several browses of the same name share one query key. Each browse is known by its index in
    // browses_, which views and emit use as well.
    browses_by_query_[browse.query_key].push_back(browses_.size());
    browses_.push_back(std::move(browse));
    return {};
}

void Querier::handle_packet(std::span<const std::uint8_t> packet, std::uint32_t interface_index,
                            const ScopedAddress& source, TimePoint now) {
    auto message = parse_message(packet);
    // Queries from other hosts and packets that fail to parse are ignored.
    if (!message || !message->is_response()) {
        return;
    }
    // Only responses to standard queries without an error are used. The opcode is bits 11–14 and
    // the rcode is the low four bits.
    const unsigned opcode = (message->flags >> 11) & 0xF;
    const unsigned rcode = message->flags & 0xF;
    if (opcode != 0 || rcode != 0) {
        return;
    }
    const std::string sender = to_string(source);
    // PTRs first, then what they name, then the hosts: each pass decides what the next one wants.
    static constexpr std::uint16_t kPasses[3][2] = {
        {dns_type::kPtr, dns_type::kPtr}, {dns_type::kSrv, dns_type::kTxt}, {dns_type::kA, dns_type::kAaaa}};
    for (const auto& pass : kPasses) {
        // The authority section is not read, and additionals count the same as answers.
        for (const auto* section : {&message->answers, &message->additionals}) {
            for (const auto& record : *section) {
                // The parser has already removed the cache-flush bit from rclass, so it compares
                // directly with IN.
                if ((record.type == pass[0] || record.type == pass[1]) && record.rclass == kDnsClassIn &&
                    wanted(record)) {
                    accept_record(record, interface_index, sender, now);
                }
            }
        }
    }
    // One evaluation covers the whole packet, so a PTR, SRV, TXT and address arriving together
    // yield one resolved event per browse.
    evaluate(now);
}

bool Querier::wanted(const ResourceRecord& record) const {
    const std::string key = record.name.key();
    switch (record.type) {
        case dns_type::kPtr:
            // Keys are the lowercased forms from DnsName::key, so a response in any case matches.
            return browses_by_query_.contains(key);
        case dns_type::kSrv:
        case dns_type::kTxt:
            return instances_.contains(key);
        case dns_type::kA:
        case dns_type::kAaaa:
            return hosts_.contains(key);
        default:
            return false;
    }
}

// The PTRs of a browsed type hold one record per service; every other name holds a few.
bool Querier::bounded_by_name(const ResourceRecord& record) const {
    // PTRs are exempt from the per-name cap, since one browsed type's name holds a PTR for every
    // service of that type.
    return record.type != dns_type::kPtr;
}

Duration Querier::bounded_ttl(std::uint32_t ttl) const {
    // TTLs from the network are clamped to the configured range before any expiry or refresh time
    // is derived from them.
    return std::clamp<Duration>(std::chrono::seconds(ttl), options_.min_ttl, options_.max_ttl);
}

void Querier::accept_record(const ResourceRecord& record, std::uint32_t interface_index,
                            const std::string& sender, TimePoint now) {
    // The key includes the interface, so the same record heard on two links is cached, refreshed
    // and expired separately.
    CacheKey key{record.name.key(), record.type, rdata_key(record), interface_index};
    auto it = cache_.find(key);
    // A goodbye does not erase the entry at once: it now expires within kGoodbyeDelay. A goodbye
    // for a record that is not cached is ignored.
    if (effective_ttl(record.ttl) == 0) {
        if (it != cache_.end()) {
            expire_soon(it, now, false);
        }
        return;
    }
    // A cache-flush record retires the other records of its name and type on this link. Its own
    // rdata is excluded by flush_others.
    if (record.cache_flush) {
        flush_others(record, interface_index, now);
    }
    if (it == cache_.end()) {
        insert_entry(std::move(key), record, sender, now);
        touch(record);
        return;
    }
    auto& entry = it->second;
    // Renewal resets the refresh stages and clears flushed, so a record heard again after a flush
    // or goodbye counts once more.
    entry.record = record;
    entry.ttl = bounded_ttl(record.ttl);
    entry.expires = now + entry.ttl;
    entry.refresh_stage = 0;
    entry.flushed = false;
    cache_.renew(it, now, sender);
    reschedule(it);
    // A record revived after a flush or a goodbye changes the service again.
    touch(record);
}

void Querier::flush_others(const ResourceRecord& record, std::uint32_t interface_index, TimePoint now) {
    const std::string rdata = rdata_key(record);
    auto same = cache_.records(record.name.key(), record.type);
    for (auto it = same.begin(); it != same.end(); ++it) {
        // Only records on the same link, with other data and older than kGoodbyeDelay are retired.
        // A record received at 10.4 s survives a flush at 11.0 s, while one received at 9.0 s is
        // retired.
        if (it->first.interface_index == interface_index && it->first.rdata != rdata &&
            it->second.received + kGoodbyeDelay <= now) {
            expire_soon(it, now, true);
            // Each retired record is touched so the services it describes are evaluated again.
            touch(it->second.record);
        }
    }
}

void Querier::insert_entry(CacheKey key, const ResourceRecord& record, const std::string& sender,
                           TimePoint now) {
    CacheEntry entry;
    entry.record = record;
    entry.received = now;
    entry.sender = sender;
    entry.ttl = bounded_ttl(record.ttl);
    entry.expires = now + entry.ttl;
    // Up to 2 % of the TTL added to each refresh point, so many querying hosts do not ask in step.
    std::uniform_int_distribution<long long> jitter(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(entry.ttl).count() / 50);
    // Each refresh point draws its own jitter between 0 and ttl/50 ms, which is 0 to 2400 ms for a
    // 120 s TTL.
    for (auto& j : entry.refresh_jitter) {
        j = std::chrono::milliseconds(jitter(random_));
    }
    std::vector<ResourceRecord> evicted;
    // The cache may evict other records to make room, and each one is touched so the services it
    // affected are evaluated again. An end iterator means this record itself was not kept.
    auto it = cache_.insert(std::move(key), std::move(entry), bounded_by_name(record), evicted);
    for (const auto& gone : evicted) {
        touch(gone);
    }
    if (it == cache_.end()) {
        return;
    }
    // Related is decided right away, so the new record is refreshed and kept back from eviction
    // only while its service is reported.
    cache_.set_related(it, is_related(it->first));
    reschedule(it);
}

void Querier::reschedule(RecordCache::iterator it) {
    auto& entry = it->second;
    // The timer fires at the earlier of expiry and the current refresh point. Once the stage
    // reaches 4, only expiry remains.
    TimePoint next = entry.expires;
    if (entry.refresh_stage < 4) {
        next = std::min(next, refresh_point(entry, entry.refresh_stage));
    }
    cache_.schedule(it, next);
}

void Querier::expire_soon(RecordCache::iterator it, TimePoint now, bool flushed) {
    auto& entry = it->second;
    // Never extends an earlier expiry, so a record already due in 0.3 s keeps that time.
    entry.expires = std::min(entry.expires, now + kGoodbyeDelay);
    entry.flushed = entry.flushed || flushed;
    // Stage 4 stops refreshing and keeps the record out of known-answer lists.
    entry.refresh_stage = 4;
    reschedule(it);
}

void Querier::touch(const ResourceRecord& record) {
    const std::string key = record.name.key();
    switch (record.type) {
        case dns_type::kPtr: {
            // A PTR's owner is the browsed type and its target is the instance. A PTR for a type
            // that no browse asks for changes nothing.
            const auto& target = std::get<PtrData>(record.data).target;
            const std::string instance_key = target.key();
            auto browses = browses_by_query_.find(key);
            if (browses == browses_by_query_.end()) {
                return;
            }
            // try_emplace keeps an existing instance and its views. A new instance takes its
            // display name from this PTR.
            auto [instance, created] = instances_.try_emplace(instance_key);
            if (created) {
                instance->second.name = target;
                // Its SRV may have outlived an earlier PTR: its hosts are followed again from now on.
                update_targets(instance_key);
            }
            // Every browse of this query gets a view, and existing views keep their found and
            // reported state.
            for (auto b : browses->second) {
                instance->second.views.try_emplace(b);
            }
            dirty_.insert(instance_key);
            return;
        }
        case dns_type::kSrv:
            // An SRV may change the instance's hosts, so the targets are recomputed before the
            // instance is marked dirty.
            update_targets(key);
            [[fallthrough]];
        case dns_type::kTxt:
            if (instances_.contains(key)) {
                dirty_.insert(key);
            }
            return;
        case dns_type::kA:
        case dns_type::kAaaa:
            if (auto host = hosts_.find(key); host != hosts_.end()) {
                // An address change marks every instance whose SRV points at that host.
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
    // Targets are collected from all cached SRVs of the instance, across every link.
    for (const auto& [key, entry] : cache_.records(instance_key, dns_type::kSrv)) {
        targets.insert(std::get<SrvData>(entry.record.data).target.key());
    }
    for (const auto& old : instance->second.targets) {
        if (!targets.contains(old)) {
            auto host = hosts_.find(old);
            if (host != hosts_.end() && host->second.erase(instance_key) && host->second.empty()) {
                hosts_.erase(host);
            }
            // A dropped host's addresses may no longer belong to any reported service, so their
            // related flags are recomputed.
            classify_host(old);
        }
    }
    for (const auto& target : targets) {
        hosts_[target].insert(instance_key);
    }
    instance->second.targets = std::move(targets);
}

// A report by any browse counts, so a service stays related while at least one browse reports it.
bool Querier::reported(const std::string& instance_key) const {
    auto instance = instances_.find(instance_key);
    return instance != instances_.end() &&
           std::any_of(instance->second.views.begin(), instance->second.views.end(),
                       [](const auto& view) { return view.second.reported.has_value(); });
}

// Related: a record of a service that some browse reports as resolved. Those are refreshed, listed as known
// answers and the last to be evicted to make room.
bool Querier::is_related(const CacheKey& key) const {
    switch (key.type) {
        case dns_type::kPtr:
            // A PTR's rdata key is its target's key, which is the instance key.
            return reported(key.rdata);
        case dns_type::kSrv:
        case dns_type::kTxt:
            return reported(key.name);
        case dns_type::kA:
        case dns_type::kAaaa: {
            auto host = hosts_.find(key.name);
            // An address is related when any instance that uses its host is reported.
            return host != hosts_.end() && std::any_of(host->second.begin(), host->second.end(),
                                                       [&](const auto& i) { return reported(i); });
        }
        default:
            return false;
    }
}

void Querier::classify_host(const std::string& host_key) {
    for (std::uint16_t type : {dns_type::kA, dns_type::kAaaa}) {
        auto addresses = cache_.records(host_key, type);
        for (auto it = addresses.begin(); it != addresses.end(); ++it) {
            cache_.set_related(it, is_related(it->first));
        }
    }
}

void Querier::classify_instance(const std::string& instance_key) {
    for (const auto& [query_key, browses] : browses_by_query_) {
        // Covers the PTRs of every browsed type whose data names this instance.
        auto ptrs = cache_.records(query_key, dns_type::kPtr, instance_key);
        for (auto it = ptrs.begin(); it != ptrs.end(); ++it) {
            cache_.set_related(it, is_related(it->first));
        }
    }
    for (std::uint16_t type : {dns_type::kSrv, dns_type::kTxt}) {
        auto records = cache_.records(instance_key, type);
        for (auto it = records.begin(); it != records.end(); ++it) {
            cache_.set_related(it, is_related(it->first));
            if (type == dns_type::kSrv) {
                // Address records depend on the instance too, through the host its SRV names.
                classify_host(std::get<SrvData>(it->second.record.data).target.key());
            }
        }
    }
}

std::optional<ResolvedService> Querier::snapshot(const Instance& instance, const Browse& browse) const {
    const std::string key = instance.name.key();
    // The record that came last wins: an older one may wait out its last second after a flush or goodbye, or
    // still count for a second as part of the same announcement.
    auto newest = [&](const std::string& name, std::uint16_t type) -> const CacheEntry* {
        const CacheEntry* best = nullptr;
        for (const auto& [k, entry] : cache_.records(name, type)) {
            if (entry.flushed) {
                continue;  // a flushed record no longer describes the service
            }
            if (!best || entry.arrival > best->arrival) {
                best = &entry;
            }
        }
        return best;
    };
    const CacheEntry* srv_entry = newest(key, dns_type::kSrv);
    // Without an SRV there is no host and no port yet, so the service is not resolved.
    if (!srv_entry) {
        return std::nullopt;
    }
    const auto& srv = std::get<SrvData>(srv_entry->record.data);
    const std::string host = srv.target.key();
    ResolvedService service;
    for (std::uint16_t type : {dns_type::kA, dns_type::kAaaa}) {
        for (const auto& [k, entry] : cache_.records(host, type)) {
            if (entry.flushed) {
                continue;
            }
            ScopedAddress address;
            if (type == dns_type::kA) {
                // Addresses from every link are merged, and each appears once.
                address.address = boost::asio::ip::address_v4(std::get<AData>(entry.record.data).bytes);
            } else {
                boost::asio::ip::address_v6 v6(std::get<AaaaData>(entry.record.data).bytes);
                address.address = v6;
                if (v6.is_link_local()) {
                    // A link-local IPv6 address gets the index of the interface it was heard on.
                    // So fe80::1 heard on links 2 and 3 gives two addresses, fe80::1%2 and
                    // fe80::1%3.
                    address.scope_id = k.interface_index;
                }
            }
            if (std::find(service.addresses.begin(), service.addresses.end(), address) ==
                service.addresses.end()) {
                service.addresses.push_back(address);
            }
        }
    }
    // A service with no address at all is not reported as resolved.
    if (service.addresses.empty()) {
        return std::nullopt;
    }
    // Sorted so that the comparison with the last report in evaluate does not depend on cache
    // order.
    std::sort(service.addresses.begin(), service.addresses.end(), [](const auto& a, const auto& b) {
        return std::tie(a.address, a.scope_id) < std::tie(b.address, b.scope_id);
    });
    service.service_type = browse.service_type;
    service.sub_type = browse.sub_type;
    service.full_name = instance.name.to_text();
    service.host_name = srv.target.to_text();
    service.port = srv.port;
    if (const CacheEntry* txt = newest(key, dns_type::kTxt)) {
        // A missing TXT leaves txt empty rather than holding back the report.
        service.txt = parse_txt_properties(std::get<TxtData>(txt->record.data).strings);
    }
    return service;
}

void Querier::evaluate(TimePoint now) {
    // dirty_ is moved out first and then cleared, because a moved-from set is not guaranteed to be
    // empty.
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
            // Only a service that was reported as resolved is reported as removed: one that was merely found
            // never reached the browse's consumer.
            if (!cache_.contains(browse.query_key, dns_type::kPtr, key)) {
                if (view->second.reported) {
                    emit(view->first, ServiceRemoved{browse.service_type, instance.name.to_text()});
                }
                view = instance.views.erase(view);
                continue;
            }
            // ServiceFound is sent once per view, before any resolved event.
            if (!view->second.found) {
                view->second.found = true;
                emit(view->first, ServiceFound{browse.service_type, instance.name.to_text()});
            }
            auto service = snapshot(instance, browse);
            if (service) {
                // A resolved event is sent only when the snapshot differs from the last one sent,
                // so repeated announcements stay silent.
                if (!view->second.reported || *view->second.reported != *service) {
                    view->second.reported = service;
                    emit(view->first, ServiceResolvedEvent{std::move(*service)});
                }
            } else if (view->second.reported && !cache_.contains(key, dns_type::kSrv)) {
                // A service that loses only its addresses keeps its last report. Once its SRV is
                // gone the report is withdrawn, but the view stays, so a new SRV resolves it again
                // without a second ServiceFound.
                view->second.reported.reset();
                emit(view->first, ServiceRemoved{browse.service_type, instance.name.to_text()});
            }
            ++view;
        }
        if (instance.views.empty()) {
            // The targets are moved out before the instance is erased. Classification runs after
            // the erase so reported() no longer sees the instance, and its records lose their
            // related flag.
            const auto targets = std::move(instance.targets);
            for (const auto& target : targets) {
                auto host = hosts_.find(target);
                if (host != hosts_.end() && host->second.erase(key) && host->second.empty()) {
                    hosts_.erase(host);
                }
            }
            instances_.erase(found);
            classify_instance(key);
            for (const auto& target : targets) {
                classify_host(target);
            }
            continue;
        }
        // Surviving instances are reclassified too, because a report may have just been made or
        // withdrawn.
        classify_instance(key);
        // Ask for whatever the answers left out (a PTR-only answer, a host without addresses).
        const TimePoint due = now + options_.question_delay;
        // Asks fall due question_delay from now, and ask ignores a want that is already pending.
        if (!cache_.contains(key, dns_type::kSrv)) {
            ask(instance.name, dns_type::kSrv, due);
        }
        if (!cache_.contains(key, dns_type::kTxt)) {
            ask(instance.name, dns_type::kTxt, due);
        }
        for (const auto& [k, entry] : cache_.records(key, dns_type::kSrv)) {
            const auto& target = std::get<SrvData>(entry.record.data).target;
            const std::string host = target.key();
            // Both address types are asked for only when the host has neither.
            if (!cache_.contains(host, dns_type::kA) && !cache_.contains(host, dns_type::kAaaa)) {
                ask(target, dns_type::kA, due);
                ask(target, dns_type::kAaaa, due);
            }
        }
    }
}

void Querier::ask(const DnsName& name, std::uint16_t type, TimePoint due) {
    AskKey key{name.key(), type};
    // order grows with each new ask, so send_asks can serve the newest first. An ask that is
    // already pending keeps its due time and order.
    if (pending_asks_.try_emplace(key, PendingAsk{name, type, due, 0, ++asks_made_}).second) {
        asks_due_.insert({due, std::move(key)});
    }
}

bool Querier::take_questions(std::size_t count, TimePoint now) {
    // A token bucket counted in thousandths of a question. It holds up to question_burst whole
    // questions and refills at questions_per_second per second.
    const std::int64_t capacity = static_cast<std::int64_t>(options_.question_burst) * 1000;
    // The first call starts with a full bucket.
    if (budget_at_ == TimePoint{}) {
        budget_milli_ = capacity;
    } else if (now > budget_at_) {
        // The refill is elapsed milliseconds times the per-second rate. At 2 questions per second,
        // 500 ms adds 1000, which is one question.
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - budget_at_).count();
        // Past a full refill the exact time no longer matters (and cannot overflow the product).
        budget_milli_ =
            elapsed >= 1'000'000
                ? capacity
                : std::min(capacity, budget_milli_ +
                                         elapsed * static_cast<std::int64_t>(options_.questions_per_second));
    }
    // budget_at_ is not moved back, so a call with an earlier now neither refills the bucket nor
    // rewinds its clock.
    budget_at_ = std::max(budget_at_, now);
    const std::int64_t cost = static_cast<std::int64_t>(count) * 1000;
    // All or nothing: a batch that does not fit costs nothing.
    if (budget_milli_ < cost) {
        return false;
    }
    budget_milli_ -= cost;
    return true;
}

// Asks for what resolving a service still lacks, newest wants first, within the question budget. An ask that
// finds no budget counts as made, so even a flood of wants ends after the usual few attempts.
void Querier::send_asks(TimePoint now) {
    std::vector<decltype(pending_asks_)::iterator> due;
    // Due asks are taken off the time queue first. The ones still wanted go back below with a new
    // due time.
    while (!asks_due_.empty() && asks_due_.begin()->first <= now) {
        due.push_back(pending_asks_.find(asks_due_.begin()->second));
        asks_due_.erase(asks_due_.begin());
    }
    // Newest wants go first, so when the budget runs out, the oldest ones wait.
    std::sort(due.begin(), due.end(), [](auto a, auto b) { return a->second.order > b->second.order; });
    for (auto it : due) {
        auto& ask = it->second;
        const std::string& name = it->first.first;
        bool still_missing = false;
        // An ask ends when its answer is cached or when its instance or host is no longer
        // followed.
        if (ask.type == dns_type::kSrv || ask.type == dns_type::kTxt) {
            still_missing = instances_.contains(name) && !cache_.contains(name, ask.type);
        } else {
            still_missing = hosts_.contains(name) && !cache_.contains(name, dns_type::kA) &&
                            !cache_.contains(name, dns_type::kAaaa);
        }
        if (!still_missing || ask.attempts >= kMaxAskAttempts) {
            pending_asks_.erase(it);
            continue;
        }
        // One question per interface is charged. If the budget refuses, nothing is sent, but the
        // attempt still counts.
        if (take_questions(interfaces_.size(), now)) {
            for (const auto& [index, interface] : interfaces_) {
                queue_question(index, ask.name, ask.type);
            }
        }
        // The backoff doubles: 1 s after the first attempt, then 2, 4, 8, 16 and 32 s.
        ask.due = now + std::chrono::seconds(1 << ask.attempts);
        ++ask.attempts;
        asks_due_.insert({ask.due, it->first});
    }
}

void Querier::queue_question(std::uint32_t interface_index, const DnsName& name, std::uint16_t type) {
    if (!interfaces_.contains(interface_index)) {
        return;
    }
    // The same name and type are queued once per interface until flush_questions clears the seen
    // set.
    if (outgoing_seen_.insert({interface_index, name.key(), type}).second) {
        outgoing_[interface_index].push_back(Question{name, type, kDnsClassIn, false});
    }
}

// With only_interface set, the query goes to that one link and carries no known answers.
void Querier::send_browse_query(Browse& browse, std::optional<std::uint32_t> only_interface, TimePoint now) {
    for (const auto& [index, interface] : interfaces_) {
        if (only_interface && index != *only_interface) {
            continue;
        }
        // Known answers: PTRs of resolved services heard on this link that still have more than half their
        // TTL, so responders need not repeat them. A message that cannot hold them all is marked truncated
        // and continued.
        std::vector<ResourceRecord> known;
        if (!only_interface) {
            for (const auto& [key, entry] : cache_.records(browse.query_key, dns_type::kPtr)) {
                // For example, a 120 s PTR received 50 s ago has 70 s left and is listed. From 60
                // s after receipt onward it is not.
                if (key.interface_index != index || !entry.related || entry.refresh_stage >= 4 ||
                    entry.expires - now <= entry.ttl / 2) {
                    continue;
                }
                ResourceRecord record = entry.record;
                record.cache_flush = false;
                // The TTL sent is the remaining whole seconds, rounded down, and the cache-flush
                // bit is cleared.
                record.ttl = static_cast<std::uint32_t>(
                    std::chrono::duration_cast<std::chrono::seconds>(entry.expires - now).count());
                known.push_back(std::move(record));
            }
        }
        DnsMessage message;
        message.questions.push_back(Question{browse.query_name, dns_type::kPtr, kDnsClassIn, false});
        // 12 header bytes plus the question, and each record then adds its upper-bound size.
        std::size_t size = 12 + question_size(message.questions.front());
        for (auto& record : known) {
            const std::size_t add = record_size(record);
            // Each message takes at least one record, so a record larger than max_packet_size
            // still goes out alone. Continuation messages carry no question.
            if (size + add > options_.max_packet_size && !message.answers.empty()) {
                message.flags |= kTruncatedFlag;
                send_(serialize_message(message), index);
                message = DnsMessage{};
                size = 12;
            }
            size += add;
            message.answers.push_back(std::move(record));
        }
        // The last message goes without the TC bit. With no known answers, it is the query alone.
        send_(serialize_message(message), index);
    }
}

void Querier::flush_questions() {
    for (auto& [index, questions] : outgoing_) {
        DnsMessage message;
        std::size_t size = 12;
        for (auto& question : questions) {
            const std::size_t add = question_size(question);
            // Same split as for known answers: a message always takes its first question, however
            // large.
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
    // Clearing both sets starts the next round's de-duplication afresh.
    outgoing_.clear();
    outgoing_seen_.clear();
}

void Querier::run_timers(TimePoint now) {
    // take_due yields each entry whose scheduled time has come. Every entry is either erased or
    // rescheduled below.
    while (auto due = cache_.take_due(now)) {
        auto it = *due;
        auto& entry = it->second;
        if (entry.expires <= now) {
            // The record is moved out before erase destroys the entry, then touched so its
            // services are evaluated again.
            const ResourceRecord record = std::move(entry.record);
            cache_.erase(it);
            touch(record);
            continue;
        }
        // A refresh point passed: ask once, even if several points passed while we were away. Only the
        // records of resolved services are worth the question.
        while (entry.refresh_stage < 4 && refresh_point(entry, entry.refresh_stage) <= now) {
            ++entry.refresh_stage;
        }
        // Refreshes draw one question from the same budget as asks. A refused refresh just waits
        // for the next stage.
        if (entry.related && wanted(entry.record) && take_questions(1, now)) {
            queue_question(it->first.interface_index, entry.record.name, entry.record.type);
        }
        reschedule(it);
    }

    for (std::size_t b = 0; b < browses_.size(); ++b) {
        auto& browse = browses_[b];
        if (browse.next_query > now) {
            continue;
        }
        // A scheduled browse sends on every interface with known answers. SearchStarted reports
        // the interface count, for example "_x._tcp.local. on 2 interfaces".
        send_browse_query(browse, std::nullopt, now);
        const auto count = interfaces_.size();
        emit(b, SearchStarted{browse.query_name.to_text() + " on " + std::to_string(count) +
                              (count == 1 ? " interface" : " interfaces")});
        // The next query falls one interval after this one, and the interval doubles up to
        // kMaxBrowseInterval.
        browse.next_query = now + browse.interval;
        browse.interval = std::min(browse.interval * 2, kMaxBrowseInterval);
    }

    // evaluate runs first so removals caused by expiry are reported and new asks are filed.
    // send_asks then adds its questions to the queued refreshes, and flush_questions sends
    // everything queued in this round.
    evaluate(now);
    send_asks(now);
    flush_questions();
}

std::optional<TimePoint> Querier::next_deadline() const {
    // The earliest of the cache timers, the browse queries and the asks. It is nullopt only when
    // none of these is pending.
    std::optional<TimePoint> next = cache_.next_due();
    auto consider = [&](TimePoint t) {
        if (!next || t < *next) {
            next = t;
        }
    };
    for (const auto& browse : browses_) {
        consider(browse.next_query);
    }
    if (!asks_due_.empty()) {
        consider(asks_due_.begin()->first);
    }
    return next;
}

void Querier::emit(std::size_t browse_index, ServiceEvent event) {
    // A browse without a sink drops its events.
    if (browses_[browse_index].sink) {
        browses_[browse_index].sink(std::move(event));
    }
}

}  // namespace ardenfell::mdns
