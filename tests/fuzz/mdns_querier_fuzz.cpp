// Querier fuzz target: the input is a script of what a hostile link may do. Records of a few names with any
// TTL, any flags and any data, from a few senders, on two interfaces, delivered in any order and any
// grouping, goodbyes and flushes among them; time passing by any amount; an interface coming and going. After
// every step the querier must hold: the cache within its bounds, nothing left due once its timers ran (no
// question storm), its own questions within their budget, and what a browse reports in a sensible order.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "mdns/querier.hpp"

namespace {

using namespace ardenfell::mdns;
using namespace std::chrono_literals;

constexpr std::string_view kType = "_x._tcp.local.";

[[noreturn]] void broken() {
    std::abort();
}

void check(bool holds) {
    if (!holds) {
        broken();
    }
}

class Script {
  public:
    explicit Script(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool done() const { return at_ >= bytes_.size(); }
    std::uint8_t u8() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>((u8() << 8) | u8()); }
    std::uint32_t u32() { return (std::uint32_t{u16()} << 16) | u16(); }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

DnsName name(const std::string& text) {
    return *DnsName::from_text(text);
}

std::string instance(int i) {
    return "I" + std::to_string(i) + "._x._tcp.local.";
}

std::string host(int i) {
    return "h" + std::to_string(i) + ".local.";
}

ResourceRecord record(Script& s) {
    const std::uint8_t kind = s.u8() % 7;
    const std::uint8_t pick = s.u8();
    ResourceRecord r;
    r.ttl = s.u32();
    r.cache_flush = (pick & 0x80) != 0;
    const int i = pick & 3;
    const int h = (pick >> 2) & 3;
    switch (kind) {
        case 0:
            r.name = name(std::string(kType));
            r.type = dns_type::kPtr;
            r.data = PtrData{name(instance(i))};
            break;
        case 1:
            r.name = name(instance(i));
            r.type = dns_type::kSrv;
            r.data = SrvData{0, 0, s.u16(), name(host(h))};
            break;
        case 2: {
            r.name = name(instance(i));
            r.type = dns_type::kTxt;
            TxtData txt;
            for (int n = s.u8() % 4; n > 0; --n) {
                txt.strings.push_back("k" + std::to_string(s.u8() % 3) + "=" + std::to_string(s.u8()));
            }
            r.data = txt;
            break;
        }
        case 3:
            r.name = name(host(h));
            r.type = dns_type::kA;
            r.data = AData{{10, 0, 0, s.u8()}};
            break;
        case 4: {
            r.name = name(host(h));
            r.type = dns_type::kAaaa;
            AaaaData v6{};
            v6.bytes[0] = (pick & 0x40) ? 0xfe : 0x20;
            v6.bytes[1] = (pick & 0x40) ? 0x80 : 0x01;
            v6.bytes[15] = s.u8();
            r.data = v6;
            break;
        }
        case 5:  // a type nobody browses
            r.name = name("_y._tcp.local.");
            r.type = dns_type::kPtr;
            r.data = PtrData{name(instance(i))};
            break;
        default:  // a record of a type the querier does not use
            r.name = name(instance(i));
            r.type = dns_type::kNsec;
            r.data = OtherData{{0, 1, 2}};
            break;
    }
    return r;
}

struct Run {
    QuerierOptions options = [] {
        QuerierOptions o;
        o.max_records = 64;
        o.max_records_per_sender = 40;
        o.max_records_per_name = 6;
        o.question_burst = 20;
        o.questions_per_second = 5;
        return o;
    }();
    TimePoint start = TimePoint{} + 1000h;
    TimePoint now = start;
    std::size_t own_questions = 0;  // beside the browse question
    std::map<std::string, bool> resolved;
    Querier querier{[this](std::vector<std::uint8_t> packet, std::uint32_t) { sent(packet); }, options};

    void sent(const std::vector<std::uint8_t>& packet) {
        auto message = parse_message(packet);
        check(message.has_value());
        for (const auto& q : message->questions) {
            check(!q.unicast_response);
            own_questions += !(q.type == dns_type::kPtr && q.name.key() == name(std::string(kType)).key());
        }
    }

    void event(const ServiceEvent& e) {
        if (auto* r = std::get_if<ServiceResolvedEvent>(&e)) {
            check(!r->service.addresses.empty() && !r->service.host_name.empty());
            resolved[r->service.full_name] = true;
        } else if (auto* gone = std::get_if<ServiceRemoved>(&e)) {
            // Only what was reported is reported gone, and only once.
            check(resolved[gone->full_name]);
            resolved[gone->full_name] = false;
        }
    }

    void after_timers() {
        check(querier.cache_size() <= options.max_records);
        if (auto next = querier.next_deadline()) {
            check(*next > now);
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - start).count() + 1;
        check(own_questions <= options.question_burst + options.questions_per_second * elapsed);
    }

    // Lets time pass to `until`, waking at every deadline as the daemon does.
    void run_until(TimePoint until) {
        for (int guard = 0;; ++guard) {
            check(guard < 100000);
            auto next = querier.next_deadline();
            if (!next || *next > until) {
                break;
            }
            now = std::max(now, *next);
            querier.run_timers(now);
            after_timers();
        }
        now = until;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Script script(std::span(data, size));
    Run run;
    run.querier.interfaces_changed({Interface{1, "if1"}, Interface{2, "if2"}}, {}, run.now);
    if (!run.querier.browse(
            kType, [&run](ServiceEvent e) { run.event(e); }, run.now)) {
        broken();
    }
    DnsMessage message;
    message.flags = 0x8400;
    bool two_interfaces = true;
    while (!script.done()) {
        switch (script.u8() % 6) {
            case 0:
            case 1:
                (script.u8() & 1 ? message.additionals : message.answers).push_back(record(script));
                break;
            case 2: {
                const std::uint32_t index = 1 + script.u8() % 2;
                const ScopedAddress sender{boost::asio::ip::make_address_v4(0xC0000200u + script.u8() % 4),
                                           0};
                run.querier.handle_packet(serialize_message(message), index, sender, run.now);
                message.answers.clear();
                message.additionals.clear();
                check(run.querier.cache_size() <= run.options.max_records);
                break;
            }
            case 3:
                run.run_until(run.now + std::chrono::milliseconds(script.u16()));
                break;
            case 4:
                run.run_until(run.now + std::chrono::minutes(script.u8() % 16) * 10);
                break;
            case 5:
                if (two_interfaces) {
                    run.querier.interfaces_changed({}, {2}, run.now);
                } else {
                    run.querier.interfaces_changed({Interface{2, "if2"}}, {}, run.now);
                }
                two_interfaces = !two_interfaces;
                break;
        }
    }
    run.run_until(run.now + 2h);
    return 0;
}
