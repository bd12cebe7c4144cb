// A simulated link for querier tests: simulated time, the questions the querier sends, and a responder that
// answers them (after 20 ms, with known-answer suppression, as a real one would).
#pragma once

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "mdns/querier.hpp"

namespace ardenfell::mdns::testing {

using namespace std::chrono_literals;

// Parses the text and dereferences the result unchecked, so callers must pass a name that
// from_text accepts.
inline DnsName name(std::string_view text) {
    return *DnsName::from_text(text);
}

// PTR records are built with cache_flush false, while srv, txt and addr set it true. The TTL
// defaults to 4500 seconds, against 120 for SRV and address records.
inline ResourceRecord ptr(std::string_view type, std::string_view instance, std::uint32_t ttl = 4500) {
    return {name(type), dns_type::kPtr, kDnsClassIn, false, ttl, PtrData{name(instance)}};
}
inline ResourceRecord srv(std::string_view instance, std::string_view host, std::uint16_t port,
                          std::uint32_t ttl = 120) {
    // SRV priority and weight are both zero; only the port and the target host vary.
    return {name(instance), dns_type::kSrv, kDnsClassIn, true, ttl, SrvData{0, 0, port, name(host)}};
}
inline ResourceRecord txt(std::string_view instance, std::vector<std::string> strings,
                          std::uint32_t ttl = 4500) {
    return {name(instance), dns_type::kTxt, kDnsClassIn, true, ttl, TxtData{std::move(strings)}};
}
// The record type follows the address family: IPv4 text gives an A record with four bytes,
// anything else an AAAA record with sixteen. Text that is not an address makes make_address throw.
inline ResourceRecord addr(std::string_view host, std::string_view address, std::uint32_t ttl = 120) {
    auto a = boost::asio::ip::make_address(std::string(address));
    if (a.is_v4()) {
        return {name(host), dns_type::kA, kDnsClassIn, true, ttl, AData{a.to_v4().to_bytes()}};
    }
    return {name(host), dns_type::kAaaa, kDnsClassIn, true, ttl, AaaaData{a.to_v6().to_bytes()}};
}
// Both modifiers take the record by value and return the changed copy, so they chain, as in
// without_flush(with_ttl(srv(...), 0)).
inline ResourceRecord with_ttl(ResourceRecord r, std::uint32_t ttl) {
    r.ttl = ttl;
    return r;
}
inline ResourceRecord without_flush(ResourceRecord r) {
    r.cache_flush = false;
    return r;
}

// One packet the querier sent, already parsed, with the simulated time and the interface it went
// out on.
struct Sent {
    TimePoint at;
    std::uint32_t interface_index;
    DnsMessage message;
};

// An event from a browse callback, stamped with the simulated time it arrived.
struct TimedEvent {
    TimePoint at;
    ServiceEvent event;
};

// Drives a Querier without sockets or real clocks. The querier's send callback lands in on_send,
// which logs the message and may schedule a reply. run_until interleaves those scheduled
// deliveries with the querier's own timers in simulated time.
class SimNetwork {
  public:
    // The send callback holds this, so it always refers to the SimNetwork that built it. Each
    // outgoing packet goes to on_send with its interface index.
    explicit SimNetwork(QuerierOptions options = {})
        : querier([this](std::vector<std::uint8_t> packet, std::uint32_t index) { on_send(packet, index); },
                  options) {}

    // The responder's records, answered on every interface.
    std::vector<ResourceRecord> records;
    // When false, on_send still logs what the querier sends but never schedules a reply.
    bool responder_alive = true;
    // When true, a PTR answer goes out alone, without the instance's SRV and TXT records or the
    // host's addresses.
    bool ptr_only = false;

    Querier querier;
    // Simulated time starts 1000 hours after the clock's zero and advances only inside run_until.
    TimePoint start = TimePoint{} + 1000h;
    TimePoint now = start;
    std::vector<Sent> sent;
    std::vector<TimedEvent> events;

    void add_interface(std::uint32_t index) {
        querier.interfaces_changed({Interface{index, "if" + std::to_string(index)}}, {}, now);
    }

    void browse(std::string_view type) {
        auto result = querier.browse(
            type,
            [this](ServiceEvent e) {
                events.push_back({now, std::move(e)});
            },
            now);
        if (!result) {
            throw std::runtime_error(result.message());
        }
    }

    // The address the simulated responder sends from.
    ScopedAddress responder_address{boost::asio::ip::make_address("192.0.2.2"), 0};

    // Delivers a response carrying these records on an interface, after delay, from the responder's address
    // or from another sender.
    void announce(std::vector<ResourceRecord> answers, std::uint32_t index = 1, Duration delay = 0s,
                  std::optional<ScopedAddress> from = std::nullopt) {
        // Only the answers are filled in. The message is serialized so that the querier parses
        // real bytes.
        DnsMessage m;
        m.flags = 0x8400;
        m.answers = std::move(answers);
        // After every delivery due at the same time or earlier: messages sent together arrive in order.
        const TimePoint at = now + delay;
        // upper_bound keeps the queue sorted by time and places the new entry after all entries
        // with an equal time. For example, two announces with delay 0s are delivered first-in,
        // first-out.
        auto place = std::upper_bound(deliveries_.begin(), deliveries_.end(), at,
                                      [](TimePoint t, const Delivery& d) { return t < d.at; });
        // When no sender is given, the packet comes from responder_address.
        deliveries_.insert(place, {at, index, from.value_or(responder_address), serialize_message(m)});
    }

    void run_for(Duration d) { run_until(now + d); }

    // Each round jumps to the earlier of the querier's next deadline and the first pending
    // delivery. It hands over every delivery due by then and fires the timers if they are due.
    // Replies scheduled during handling join the queue and are picked up in later rounds. The
    // guard caps the loop at ten million rounds.
    void run_until(TimePoint end) {
        for (int guard = 0; guard < 10'000'000; ++guard) {
            TimePoint next = TimePoint::max();
            if (auto d = querier.next_deadline()) {
                next = *d;
            }
            if (!deliveries_.empty()) {
                next = std::min(next, deliveries_.front().at);
            }
            // Nothing is left before end, so stop without moving now onto events that lie past it.
            if (next > end) {
                break;
            }
            // max stops time from running backwards when a deadline already lies in the past.
            now = std::max(now, next);
            while (!deliveries_.empty() && deliveries_.front().at <= now) {
                auto d = std::move(deliveries_.front());
                deliveries_.pop_front();
                querier.handle_packet(d.bytes, d.index, d.from, now);
            }
            // The deadline is read again, because handling the packets may have moved or added it.
            if (auto d = querier.next_deadline(); d && *d <= now) {
                querier.run_timers(now);
            }
        }
        // now ends exactly at end even when the last event came earlier, so two calls to
        // run_for(1s) advance two seconds.
        now = end;
    }

    // Keeps only the recorded events holding the ServiceEvent alternative T, each with its time.
    template <typename T>
    std::vector<std::pair<TimePoint, T>> events_of() const {
        std::vector<std::pair<TimePoint, T>> out;
        for (const auto& e : events) {
            if (auto* v = std::get_if<T>(&e.event)) {
                out.emplace_back(e.at, *v);
            }
        }
        return out;
    }

    // Times at which a question for this name and type went out (any interface).
    std::vector<TimePoint> asked(std::string_view n, std::uint16_t type) const {
        std::vector<TimePoint> out;
        // Names are compared through key(), the same form on_send uses to match records and
        // questions.
        const auto key = name(n).key();
        for (const auto& s : sent) {
            for (const auto& q : s.message.questions) {
                // One entry is added per matching question, so a packet that asks twice counts
                // twice.
                if (q.type == type && q.name.key() == key) {
                    out.push_back(s.at);
                }
            }
        }
        return out;
    }

  private:
    // A packet waiting to reach the querier: its due time, interface, sender and wire bytes.
    struct Delivery {
        TimePoint at;
        std::uint32_t index;
        ScopedAddress from;
        std::vector<std::uint8_t> bytes;
    };

    // The responder. It records every sent packet, then answers each question with the matching
    // records that the packet's known-answer list does not already cover.
    void on_send(const std::vector<std::uint8_t>& packet, std::uint32_t index) {
        auto message = parse_message(packet);
        // A packet the parser rejects fails the test at once.
        if (!message) {
            throw std::runtime_error("querier sent an unreadable message");
        }
        // Logged before the alive check, so asked() sees queries even when no responder answers.
        sent.push_back({now, index, *message});
        if (!responder_alive) {
            return;
        }
        std::vector<ResourceRecord> answers;
        // add drops duplicates, so a record reached through two questions or two PTRs is sent
        // once.
        auto add = [&](const ResourceRecord& r) {
            if (std::find(answers.begin(), answers.end(), r) == answers.end()) {
                answers.push_back(r);
            }
        };
        for (const auto& q : message->questions) {
            for (const auto& r : records) {
                // A record matches on name and type; a question of type ANY matches every type
                // under that name.
                if (r.name.key() != q.name.key() || (r.type != q.type && q.type != dns_type::kAny)) {
                    continue;
                }
                // Known-answer suppression: a record is left out if the query already lists it
                // with at least half the responder's TTL. With r.ttl 4500, a known answer with TTL
                // 2250 suppresses it (4500 ≥ 4500), but one with 2249 does not.
                const bool known =
                    std::any_of(message->answers.begin(), message->answers.end(), [&](const auto& k) {
                        return k.type == r.type && k.name.key() == r.name.key() &&
                               rdata_key(k) == rdata_key(r) && k.ttl * 2 >= r.ttl;
                    });
                if (known) {
                    continue;
                }
                add(r);
                // Extra records for a PTR: everything named as the pointed-to instance, then, for
                // its SRV, every record named as the SRV target host. These extras skip the
                // known-answer check.
                if (r.type == dns_type::kPtr && !ptr_only) {
                    const auto instance = std::get<PtrData>(r.data).target.key();
                    for (const auto& extra : records) {
                        if (extra.name.key() == instance) {
                            add(extra);
                            if (auto* s = std::get_if<SrvData>(&extra.data)) {
                                for (const auto& host : records) {
                                    if (host.name.key() == s->target.key()) {
                                        add(host);
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
        // Replies go back on the interface the query came from, 20 ms later. Nothing is scheduled
        // when every match was suppressed.
        if (!answers.empty()) {
            announce(std::move(answers), index, 20ms);
        }
    }

    // Kept sorted by due time by announce.
    std::deque<Delivery> deliveries_;
};

// Converts a Duration to fractional seconds for readable comparisons in tests.
inline double seconds(Duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace ardenfell::mdns::testing
