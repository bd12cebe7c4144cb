// DNS messages as multicast DNS uses them: reading (total: malformed input is refused, never trusted) and
// writing with name compression.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ardenfell::mdns {

namespace dns_type {
inline constexpr std::uint16_t kA = 1;
inline constexpr std::uint16_t kPtr = 12;
inline constexpr std::uint16_t kTxt = 16;
inline constexpr std::uint16_t kAaaa = 28;
inline constexpr std::uint16_t kSrv = 33;
inline constexpr std::uint16_t kNsec = 47;
inline constexpr std::uint16_t kAny = 255;
}  // namespace dns_type

inline constexpr std::uint16_t kDnsClassIn = 1;
// Responses accepted up to this size (a fragmented jumbo datagram); larger ones are dropped.
inline constexpr std::size_t kMaxMessageSize = 9000;
inline constexpr std::size_t kMaxNameLength = 255;  // wire length, terminating zero included
inline constexpr std::size_t kMaxLabelLength = 63;

// A domain name as its labels. Labels may hold any byte, dots included.
struct DnsName {
    std::vector<std::string> labels;

    // Dotted text with a trailing dot ("a.b.local."); dots inside labels are not escaped.
    std::string to_text() const;
    // Splits at dots; refuses empty labels, labels over 63 bytes and names over 255 bytes.
    static std::optional<DnsName> from_text(std::string_view text);
    // Case-insensitive identity (ASCII), length-prefixed so it is unambiguous.
    std::string key() const;
    std::size_t wire_length() const;

    friend bool operator==(const DnsName&, const DnsName&) = default;
};

struct Question {
    DnsName name;
    std::uint16_t type = 0;
    std::uint16_t qclass = kDnsClassIn;
    bool unicast_response = false;  // the QU bit; the querier never sets it

    friend bool operator==(const Question&, const Question&) = default;
};

struct PtrData {
    DnsName target;
    friend bool operator==(const PtrData&, const PtrData&) = default;
};
struct SrvData {
    std::uint16_t priority = 0;
    std::uint16_t weight = 0;
    std::uint16_t port = 0;
    DnsName target;
    friend bool operator==(const SrvData&, const SrvData&) = default;
};
struct TxtData {
    std::vector<std::string> strings;  // each up to 255 bytes
    friend bool operator==(const TxtData&, const TxtData&) = default;
};
struct AData {
    std::array<std::uint8_t, 4> bytes{};
    friend bool operator==(const AData&, const AData&) = default;
};
struct AaaaData {
    std::array<std::uint8_t, 16> bytes{};
    friend bool operator==(const AaaaData&, const AaaaData&) = default;
};
struct OtherData {
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const OtherData&, const OtherData&) = default;
};
using RecordData = std::variant<PtrData, SrvData, TxtData, AData, AaaaData, OtherData>;

struct ResourceRecord {
    DnsName name;
    std::uint16_t type = 0;
    std::uint16_t rclass = kDnsClassIn;
    bool cache_flush = false;
    std::uint32_t ttl = 0;
    RecordData data;

    friend bool operator==(const ResourceRecord&, const ResourceRecord&) = default;
};

struct DnsMessage {
    std::uint16_t id = 0;
    std::uint16_t flags = 0;
    std::vector<Question> questions;
    std::vector<ResourceRecord> answers;
    std::vector<ResourceRecord> authorities;
    std::vector<ResourceRecord> additionals;
    // Records of a known type whose rdata was malformed and that were skipped.
    std::size_t skipped_records = 0;

    bool is_response() const { return (flags & 0x8000) != 0; }

    friend bool operator==(const DnsMessage& a, const DnsMessage& b) {
        return a.id == b.id && a.flags == b.flags && a.questions == b.questions && a.answers == b.answers &&
               a.authorities == b.authorities && a.additionals == b.additionals;
    }
};

// Reads one message. std::nullopt for anything truncated, oversized or malformed in its framing; a record
// whose own data is malformed is skipped and the rest kept.
std::optional<DnsMessage> parse_message(std::span<const std::uint8_t> packet);

// Writes one message with name compression. Records whose data cannot be written are left out.
std::vector<std::uint8_t> serialize_message(const DnsMessage& message);

// Identity of a record's data for the cache: case-insensitive for the names in it.
std::string rdata_key(const ResourceRecord& record);

}  // namespace ardenfell::mdns
