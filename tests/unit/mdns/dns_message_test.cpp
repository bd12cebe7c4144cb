/*
 * Tests the DNS wire-format reader and writer: a round trip of a sample mDNS response, refusal of
 * every truncated prefix, case-insensitive name keys, a table of hand-built hostile packets,
 * skipping of single bad records, the message size limit and TXT property parsing. The byte
 * helpers write big-endian fields by hand, and each hand-built record's owner name starts at
 * offset 12, right after the header, so pointers to 12 refer back to it.
 */
#include <gtest/gtest.h>

#include "mdns/dns_message.hpp"
#include "mdns/txt.hpp"

using namespace ardenfell::mdns;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Dereferences without checking, so it is only for names known to be valid.
DnsName name(std::string_view text) {
    return *DnsName::from_text(text);
}

// A response header with the given section counts.
Bytes header(std::uint16_t qd, std::uint16_t an, std::uint16_t ar = 0) {
    // Twelve bytes: ID 0, flags 0x8400, then the counts big-endian with only their low byte set (a
    // count above 255 is cut), and no authority records.
    return {0,    0,
            0x84, 0,
            0,    static_cast<std::uint8_t>(qd),
            0,    static_cast<std::uint8_t>(an),
            0,    0,
            0,    static_cast<std::uint8_t>(ar)};
}

void append(Bytes& b, std::initializer_list<int> bytes) {
    for (int v : bytes) {
        b.push_back(static_cast<std::uint8_t>(v));
    }
}
void append_label(Bytes& b, std::string_view label) {
    b.push_back(static_cast<std::uint8_t>(label.size()));
    b.insert(b.end(), label.begin(), label.end());
}
// type, class IN, ttl 120, rdlength
void append_fixed(Bytes& b, std::uint16_t type, std::uint16_t rdlength) {
    // Class 1 is IN and the TTL is 120 as four bytes; the rdlength given must match the data
    // appended after it.
    append(b, {type >> 8, type & 0xFF, 0, 1, 0, 0, 0, 120, rdlength >> 8, rdlength & 0xFF});
}

DnsMessage sample() {
    DnsMessage m;
    m.flags = 0x8400;
    // Built with the instance as owner, then renamed at the next line, so the PTR goes from the
    // service type to the instance.
    m.answers.push_back({name("Dev One._x._tcp.local."), dns_type::kPtr, kDnsClassIn, false, 4500,
                         PtrData{name("Dev One._x._tcp.local.")}});
    m.answers.back().name = name("_x._tcp.local.");
    m.additionals.push_back({name("Dev One._x._tcp.local."), dns_type::kSrv, kDnsClassIn, true, 120,
                             SrvData{0, 0, 8080, name("dev1.local.")}});
    m.additionals.push_back({name("Dev One._x._tcp.local."), dns_type::kTxt, kDnsClassIn, true, 4500,
                             TxtData{{"a=1", "flag", std::string(255, 'z')}}});
    m.additionals.push_back(
        {name("dev1.local."), dns_type::kA, kDnsClassIn, true, 120, AData{{127, 0, 0, 2}}});
    // fe80::1, a link-local address.
    AaaaData v6{};
    v6.bytes[0] = 0xfe;
    v6.bytes[1] = 0x80;
    v6.bytes[15] = 1;
    m.additionals.push_back({name("dev1.local."), dns_type::kAaaa, kDnsClassIn, true, 120, v6});
    return m;
}

}  // namespace

TEST(DnsMessage, RoundTripsWithCompression) {
    const DnsMessage m = sample();
    const Bytes bytes = serialize_message(m);
    auto parsed = parse_message(bytes);
    ASSERT_TRUE(parsed);
    // Equality of the whole message covers names, TTLs, cache-flush bits and every data variant.
    EXPECT_EQ(*parsed, m);
    // "_x._tcp.local." appears four times and "local." six: compression keeps the message small.
    EXPECT_LT(bytes.size(), 420u);
    // Cache-flush bits survive the trip; the PTR has none.
    EXPECT_FALSE(parsed->answers[0].cache_flush);
    EXPECT_TRUE(parsed->additionals[0].cache_flush);
}

// Every prefix from zero bytes up to one byte short must be refused.
TEST(DnsMessage, ReadsEveryPrefixOfAValidMessageSafely) {
    const Bytes bytes = serialize_message(sample());
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        EXPECT_FALSE(parse_message(std::span(bytes.data(), n))) << "prefix of " << n << " bytes";
    }
}

TEST(DnsMessage, NamesCompareCaseInsensitively) {
    // Keys ignore case and the missing trailing dot, yet a different name with an extra label
    // stays different.
    EXPECT_EQ(name("Foo._x._tcp.local.").key(), name("foo._X._TCP.LOCAL").key());
    EXPECT_NE(name("foo.local.").key(), name("foo.local.x.").key());
    EXPECT_EQ(name("a.b.local").to_text(), "a.b.local.");
    EXPECT_FALSE(DnsName::from_text("a..b"));
    // A 64-character label is over the 63-byte limit for a label.
    EXPECT_FALSE(DnsName::from_text(std::string(64, 'a') + ".local"));
}

struct HostilePacket {
    const char* what;
    Bytes bytes;
    // Whether the parser is expected to take the packet.
    bool accepted;
};

std::vector<HostilePacket> hostile_packets() {
    std::vector<HostilePacket> list;
    {
        Bytes b = header(0, 1);
        // Offset 12 is where this name starts, so the pointer refers to itself.
        append(b, {0xC0, 12});  // points at itself
        append_fixed(b, dns_type::kA, 4);
        append(b, {1, 2, 3, 4});
        list.push_back({"self pointer", b, false});
    }
    {
        Bytes b = header(0, 1);
        // The pointer at 12 goes to 14, and the one at 14 goes back to 12.
        append(b, {0xC0, 14, 0xC0, 12});  // two pointers naming each other
        append_fixed(b, dns_type::kA, 4);
        append(b, {1, 2, 3, 4});
        list.push_back({"two-pointer cycle", b, false});
    }
    {
        Bytes b = header(0, 1);
        append(b, {0xC0, 2});  // into the header, where 0x84 reads as a reserved label type
        append_fixed(b, dns_type::kA, 4);
        append(b, {1, 2, 3, 4});
        list.push_back({"pointer into the header", b, false});
    }
    {
        Bytes b = header(0, 1);
        // The whole packet is 28 bytes, so offset 255 lies outside it.
        append(b, {0xC0, 0xFF});
        append_fixed(b, dns_type::kA, 4);
        append(b, {1, 2, 3, 4});
        list.push_back({"pointer past the end", b, false});
    }
    {
        // A forward pointer to a name stored after the record is legal; accept it.
        Bytes b = header(0, 1);
        // 12 header bytes, 2 pointer bytes, 10 fixed bytes and 4 bytes of data put the name at
        // offset 28, just past the record.
        append(b, {0xC0, 12 + 2 + 10 + 4});
        append_fixed(b, dns_type::kA, 4);
        append(b, {1, 2, 3, 4});
        append_label(b, "dev1");
        append_label(b, "local");
        append(b, {0});
        list.push_back({"forward pointer", b, true});
    }
    {
        // 200 pointers, each to the next: far deeper than any real name.
        Bytes b = header(0, 1);
        const std::size_t chain = b.size();
        for (int i = 0; i < 200; ++i) {
            // Pointer i sits at chain + 2i and points to chain + 2(i + 1); with chain 12 the last,
            // at 410, points to the zero byte at 412, and offsets past 255 carry their high bits
            // in the first byte.
            const std::size_t next = chain + 2 * (i + 1);
            append(b, {0xC0 | static_cast<int>(next >> 8), static_cast<int>(next & 0xFF)});
        }
        append(b, {0});
        append_fixed(b, dns_type::kA, 4);
        append(b, {1, 2, 3, 4});
        list.push_back({"200-deep pointer chain", b, false});
    }
    {
        Bytes b = header(0, 1);
        // A length byte of 64 is one over the label limit.
        b.push_back(64);
        b.insert(b.end(), 64, 'a');
        append(b, {0});
        append_fixed(b, dns_type::kA, 4);
        append(b, {1, 2, 3, 4});
        list.push_back({"64-byte label", b, false});
    }
    {
        Bytes b = header(0, 1);
        for (int i = 0; i < 4; ++i) {
            append_label(b, std::string(63, 'a'));  // 4 * 64 + 1 = 257 bytes
        }
        append(b, {0});
        append_fixed(b, dns_type::kA, 4);
        append(b, {1, 2, 3, 4});
        list.push_back({"256-byte name", b, false});
    }
    {
        Bytes b = header(0, 1);
        append_label(b, "x");
        append(b, {0});
        // The record claims 40 bytes of data but only 4 follow.
        append_fixed(b, dns_type::kTxt, 40);
        append(b, {3, 'a', '=', '1'});
        list.push_back({"rdlength past the packet", b, false});
    }
    {
        // 255 additional records are promised and none follow.
        Bytes b = header(0, 1, 65535 & 0xFF);
        list.push_back({"counts with no records behind them", b, false});
    }
    return list;
}

TEST(DnsMessage, RefusesOrAcceptsHostilePackets) {
    for (const auto& packet : hostile_packets()) {
        auto parsed = parse_message(packet.bytes);
        EXPECT_EQ(parsed.has_value(), packet.accepted) << packet.what;
        // An accepted packet must give the one answer named through the forward pointer.
        if (parsed && packet.accepted) {
            ASSERT_EQ(parsed->answers.size(), 1u) << packet.what;
            EXPECT_EQ(parsed->answers[0].name.to_text(), "dev1.local.") << packet.what;
        }
    }
}

TEST(DnsMessage, SkipsMalformedRecordsAndKeepsTheRest) {
    // Four answers: an A with three bytes and a TXT whose string length 9 overruns its 4 data
    // bytes are skipped; the NSEC's garbage is kept as opaque bytes; the last TXT parses. Skipping
    // by rdlength lets parsing carry on past a bad record.
    Bytes b = header(0, 4);
    append_label(b, "h");
    append(b, {0});
    append_fixed(b, dns_type::kA, 3);  // an A record with three bytes
    append(b, {1, 2, 3});
    append(b, {0xC0, 12});
    append_fixed(b, dns_type::kTxt, 4);  // a TXT string that runs past its data
    append(b, {9, 'a', 'b', 'c'});
    append(b, {0xC0, 12});
    append_fixed(b, dns_type::kNsec, 5);  // unknown to us, garbage inside: kept as opaque data
    append(b, {0xC0, 0xFF, 0xFF, 0, 7});
    append(b, {0xC0, 12});
    append_fixed(b, dns_type::kTxt, 4);
    append(b, {3, 'a', '=', '1'});
    auto parsed = parse_message(b);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->skipped_records, 2u);
    ASSERT_EQ(parsed->answers.size(), 2u);
    EXPECT_EQ(parsed->answers[0].type, dns_type::kNsec);
    EXPECT_EQ(std::get<TxtData>(parsed->answers[1].data).strings, std::vector<std::string>{"a=1"});
}

TEST(DnsMessage, SizeLimits) {
    DnsMessage m;
    m.flags = 0x8400;
    // An empty TXT record (one zero byte) and a large message just under the limit are both accepted.
    m.answers.push_back({name("x.local."), dns_type::kTxt, kDnsClassIn, false, 120, TxtData{{""}}});
    m.answers.push_back(
        {name("big.local."), dns_type::kNsec, kDnsClassIn, false, 120, OtherData{Bytes(8900, 0)}});
    Bytes bytes = serialize_message(m);
    ASSERT_LE(bytes.size(), kMaxMessageSize);
    auto parsed = parse_message(bytes);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(std::get<TxtData>(parsed->answers[0].data).strings, std::vector<std::string>{""});
    // An empty TXT string gives no properties at all.
    EXPECT_TRUE(parse_txt_properties(std::get<TxtData>(parsed->answers[0].data).strings).empty());

    Bytes oversized = bytes;
    // Padding with zeros to one byte over the limit is enough for refusal.
    oversized.resize(kMaxMessageSize + 1, 0);
    EXPECT_FALSE(parse_message(oversized));
}

// Repeated keys are all handed on in order (the reader of the properties lets the last one win).
TEST(TxtProperties, KeysValuesAndRepeats) {
    // Nine strings give seven properties: the empty string and "=nokey" are dropped, key case is
    // kept so "A" differs from "a", the value is split at the first '=' so "a==3" gives "=3", and
    // a value with a NUL keeps all its bytes.
    auto props = parse_txt_properties(
        {"a=1", "flag", "", "=nokey", "empty=", "A=2", std::string("bin=\x01\x00z", 7), "a==3", "flag"});
    ASSERT_EQ(props.size(), 7u);
    EXPECT_EQ(props[0], (TxtProperty{"a", "1"}));
    EXPECT_EQ(props[1], (TxtProperty{"flag", std::nullopt}));
    EXPECT_EQ(props[2], (TxtProperty{"empty", ""}));
    EXPECT_EQ(props[3], (TxtProperty{"A", "2"}));
    EXPECT_EQ(props[4], (TxtProperty{"bin", std::string("\x01\x00z", 3)}));
    EXPECT_EQ(props[5], (TxtProperty{"a", "=3"}));
    EXPECT_EQ(props[6], (TxtProperty{"flag", std::nullopt}));
}
