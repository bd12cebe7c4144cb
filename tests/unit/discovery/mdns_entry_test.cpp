/*
 * Checks the helpers that turn mDNS results into JSON text: address_text and collect_addresses
 * write scoped addresses, collect_txt_properties flattens TXT records into TxtProperties,
 * json_string escapes one string, and to_json builds a whole MdnsEntry from them. Some tests
 * compare exact text, which fixes member order and the absence of white space. Others parse the
 * output back with nlohmann::json, so they hold for any valid escaping.
 */
#include "app/discovery/mdns_entry.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ardenfell::app::discovery {
namespace {

namespace ip = boost::asio::ip;

// Scope 0 stands for "no zone". Only a nonzero scope on an IPv6 address adds a suffix: ("fe80::1",
// 12) gives "fe80::1%12", while ("fe80::1") gives plain "fe80::1".
mdns::ScopedAddress scoped(const char* text, std::uint32_t scope = 0) {
    return {ip::make_address(text), scope};
}

TEST(CollectAddresses, WritesEachAddressInItsTextForm) {
    struct Case {
        mdns::ScopedAddress address;
        const char* text;
    };
    // These cases fix the canonical IPv6 text. Hex is lowercase, the longest zero run becomes "::"
    // (the first one on a tie), and a single zero group stays "0". Only the ::ffff: mapped form
    // keeps a dotted IPv4 tail. A scope up to the largest 32-bit value is written unsigned.
    const Case cases[] = {
        {scoped("192.0.2.1"), "192.0.2.1"},
        {scoped("10.0.0.7", 12), "10.0.0.7"},  // IPv4 never carries a scope
        {scoped("fe80::1"), "fe80::1"},
        {scoped("fe80::1", 12), "fe80::1%12"},
        {scoped("::ffff:192.0.2.1"), "::ffff:192.0.2.1"},
        {scoped("::"), "::"},
        {scoped("::1"), "::1"},
        {scoped("1::"), "1::"},
        {scoped("2001:DB8:0:0:0:0:0:ABCD"), "2001:db8::abcd"},
        {scoped("2001:db8:0:1:1:1:1:1"), "2001:db8:0:1:1:1:1:1"},  // one zero group stays "0"
        {scoped("2001:db8:0:0:1:0:0:1"), "2001:db8::1:0:0:1"},     // the first of two equal runs
        {scoped("2001:0:0:1:0:0:0:1"), "2001:0:0:1::1"},           // the longest run
        {scoped("::2:3"), "::2:3"},                                // not written as an IPv4 tail
        {scoped("::ffff:0:0:1"), "::ffff:0:0:1"},
        {scoped("fe80::abc:0:1", 4294967295u), "fe80::abc:0:1%4294967295"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(address_text(c.address), c.text) << c.text;

    // The output has one string per address, in input order, with IPv6 and IPv4 mixed freely.
    std::vector<mdns::ScopedAddress> set = {scoped("fe80::2", 3), scoped("192.0.2.9")};
    EXPECT_EQ(collect_addresses(set), (std::vector<std::string>{"fe80::2%3", "192.0.2.9"}));
}

TEST(CollectTxtProperties, BareKeyEmptyAndMalformedValuesGiveEmptyText) {
    // A key with no value, an empty value, bytes that are not valid UTF-8, an overlong form and an
    // encoded surrogate all map to "". Valid non-ASCII UTF-8 is kept as is. The key "serial"
    // appears twice and ends up with the later value, "2".
    std::vector<mdns::TxtProperty> txt = {
        {"bare", std::nullopt},
        {"empty", std::string()},
        {"broken", std::string("\xff\xfe", 2)},
        {"overlong", std::string("\xc0\xaf")},
        {"surrogate", std::string("\xed\xa0\x80")},
        {"model", std::string("Ardenfell Connect Überamp")},
        {"serial", std::string("1")},
        {"serial", std::string("2")},
    };
    TxtProperties properties;
    collect_txt_properties(txt, properties);
    EXPECT_EQ(properties, (TxtProperties{{"bare", ""},
                                         {"empty", ""},
                                         {"broken", ""},
                                         {"overlong", ""},
                                         {"surrogate", ""},
                                         {"model", "Ardenfell Connect Überamp"},
                                         {"serial", "2"}}));
}

// The exact text fixes the order (name, host, port, addresses, properties), the lack of white
// space, and that the port is written as a bare number.
TEST(MdnsEntryJson, MembersInOrderWithoutWhiteSpace) {
    MdnsEntry entry{
        "Amp 1._mrwconnect._tcp.local.", "amp1.local.", 80, {"192.0.2.1", "fe80::1%12"}, {{"serial", "A1"}}};
    EXPECT_EQ(to_json(entry), R"({"name":"Amp 1._mrwconnect._tcp.local.","host":"amp1.local.","port":80,)"
                              R"("addresses":["192.0.2.1","fe80::1%12"],"properties":{"serial":"A1"}})");
}

// Port 0 is still written as a number, and an empty property set becomes {} rather than being left
// out.
TEST(MdnsEntryJson, EmptyPropertiesAndPortZero) {
    MdnsEntry entry{"x._mrwconnect._tcp.local.", "x.local.", 0, {"::"}, {}};
    EXPECT_EQ(to_json(entry),
              R"({"name":"x._mrwconnect._tcp.local.","host":"x.local.","port":0,"addresses":["::"],)"
              R"("properties":{}})");
}

// ordered_json reads the keys in the order they were written. Plain json compares the properties
// whatever their order. The value 65535 checks that the top port value comes back as a number.
TEST(MdnsEntryJson, ManyPropertiesParseBackWithTheirValues) {
    MdnsEntry entry{"n", "h", 65535, {"192.0.2.1"}, {{"a", "1"}, {"b", ""}, {"c", "x=y"}, {"d", "é"}}};
    std::string text = to_json(entry);
    auto parsed = nlohmann::ordered_json::parse(text);
    auto unordered = nlohmann::json::parse(text);
    std::vector<std::string> keys;
    for (const auto& item : parsed.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "host", "port", "addresses", "properties"}));
    EXPECT_EQ(parsed["port"], 65535);
    EXPECT_EQ(unordered["properties"], nlohmann::json({{"a", "1"}, {"b", ""}, {"c", "x=y"}, {"d", "é"}}));
}

TEST(JsonString, EscapesOnlyQuoteBackslashAndControlCharacters) {
    struct Case {
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"say \"hi\"\nbye", R"("say \"hi\"\nbye")"},
        {"back\\slash/solidus", R"("back\\slash/solidus")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\x00\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
        {"\x7f", "\"\x7f\""},
        {"Grüße aus Köln — 音響", "\"Grüße aus Köln — 音響\""},
        {"bad \xff byte", "\"bad \xef\xbf\xbd byte\""},  // stays valid JSON
    };
    for (const auto& c : cases)
        EXPECT_EQ(json_string(c.text), c.json) << c.json;
}

// The round trip shows that property values go through json_string escaping. The find then
// confirms the escaped form appears literally in the output.
TEST(MdnsEntryJson, EscapedValuesRoundTrip) {
    MdnsEntry entry{"n", "h", 1, {"192.0.2.1"}, {{"note", "a \"quoted\"\nline"}}};
    auto parsed = nlohmann::json::parse(to_json(entry));
    EXPECT_EQ(parsed["properties"]["note"], "a \"quoted\"\nline");
    EXPECT_NE(to_json(entry).find(R"("note":"a \"quoted\"\nline")"), std::string::npos);
}

}  // namespace
}  // namespace ardenfell::app::discovery
