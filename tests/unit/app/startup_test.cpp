/*
 * Tests the start-up helpers: reading the log-level text, drawing a random port candidate with a
 * rejection bound, and probing ports both for real and through scripted probes, including the
 * fall-back to system-assigned ports. It also tests the compiled product values and the moving of
 * update endpoints onto another base address. HeldPort occupies a real port for the length of a
 * block. ScriptedProbes replaces the socket probes and the random source with maps and a fixed
 * word, and records every probe call in order so a test can check the sequence.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <map>

#include <gtest/gtest.h>

#include "app/config/compiled_config.hpp"
#include "app/startup/log_level.hpp"
#include "app/startup/port_pick.hpp"
#include "app/startup/update_channel.hpp"

namespace ardenfell::app {
namespace {

TEST(LogLevel, ParsesTheSixNamesIgnoringAsciiCaseOnly) {
    struct Case {
        std::string text;
        LevelFilter level;
        std::string line;
    };
    // The parsed name is printed in its canonical capitalisation whatever the input case. The text
    // is neither trimmed nor matched by prefix, and any failure falls back to Info while quoting
    // the input verbatim after the colon.
    const std::vector<Case> cases = {
        {"Info", LevelFilter::Info, "Parsed log level: Info"},  // the fallback when the variable is absent
        {"tRaCe", LevelFilter::Trace, "Parsed log level: Trace"},
        {"off", LevelFilter::Off, "Parsed log level: Off"},
        {"DEBUG", LevelFilter::Debug, "Parsed log level: Debug"},
        {"", LevelFilter::Info, "Unable to parse log level: "},
        {" info", LevelFilter::Info, "Unable to parse log level:  info"},
        {"info ", LevelFilter::Info, "Unable to parse log level: info "},
        {"information", LevelFilter::Info, "Unable to parse log level: information"},
        {"warning", LevelFilter::Info, "Unable to parse log level: warning"},
        {"err", LevelFilter::Info, "Unable to parse log level: err"},
        // The Kelvin sign folds to "k" only under Unicode rules; it is not an ASCII letter.
        {"\xE2\x84\xAA", LevelFilter::Info, "Unable to parse log level: \xE2\x84\xAA"},
        {"\xC4\xB0NFO", LevelFilter::Info, "Unable to parse log level: \xC4\xB0NFO"},
    };
    for (const auto& c : cases) {
        const auto parsed = read_level_text(c.text);
        EXPECT_EQ(parsed.level, c.level) << c.text;
        EXPECT_EQ(parsed.line, c.line) << c.text;
    }
}

TEST(PortPick, DrawsUniformlyWithTheRejectionBound) {
    struct Case {
        std::vector<std::uint32_t> words;
        std::uint16_t port;
        std::size_t used;
    };
    // Each case fits a port of 15000 plus the high 32 bits of word × 10000, with a new word drawn
    // while the low 32 bits exceed 4294959999, which is 2^32 minus (2^32 mod 10000) minus one. For
    // example, 429496 × 10000 = 4294960000 is rejected, while 429497 × 10000 = 4294970000 gives
    // high half 1 and low half 2704, so port 15001 after three words.
    const std::vector<Case> cases = {
        {{0u}, 15000, 1},
        {{0xFFFFFFFFu}, 24999, 1},  // low half 0xFFFFD8F0: still inside the bound
        {{429496u, 0u}, 15000, 2},  // low half 4294960000 lies above the bound: drawn again
        {{429496u, 429496u, 429497u}, 15001, 3},
        {{4294959999u / 10000u * 10000u}, static_cast<std::uint16_t>(15000 + 9999), 1},
    };
    for (const auto& c : cases) {
        std::size_t used = 0;
        // used counts the words pulled, and at() throws if a draw asks for more words than the
        // case supplies.
        const auto port = draw_candidate([&] { return c.words.at(used++); });
        EXPECT_EQ(port, c.port) << c.words.front();
        EXPECT_EQ(used, c.used) << c.words.front();
    }
}

// Holds a real socket bound to `port` on the given family until destroyed.
struct HeldPort {
    int fd = -1;
    HeldPort(int family, int type, std::uint16_t port) {
        fd = socket(family, type, 0);
        // IPV6_V6ONLY keeps the IPv6 socket from also claiming the IPv4 port, so each block holds
        // the port on one family only.
        if (family == AF_INET6) {
            int only = 1;
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_any;
            a.sin6_port = htons(port);
            bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_ANY);
            a.sin_port = htons(port);
            bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
        // Only stream sockets listen; a datagram socket holds the port through its bind alone.
        if (type == SOCK_STREAM)
            listen(fd, 1);
    }
    ~HeldPort() { close(fd); }
};

TEST(PortPick, RealProbesRejectAPortTakenOnEitherFamilyOrProtocol) {
    // A port picked by the real probes must pass each probe again until something holds it.
    const auto free_port = pick_free_port();
    ASSERT_TRUE(free_port.ok()) << free_port.message();
    const std::uint16_t port = *free_port;
    EXPECT_TRUE(probe_tcp(ProbeFamily::V6, port));
    EXPECT_TRUE(probe_tcp(ProbeFamily::V4, port));
    EXPECT_TRUE(probe_udp(port));
    {
        HeldPort held(AF_INET, SOCK_STREAM, port);
        EXPECT_FALSE(probe_tcp(ProbeFamily::V4, port));
    }
    {
        HeldPort held(AF_INET6, SOCK_STREAM, port);
        EXPECT_FALSE(probe_tcp(ProbeFamily::V6, port));
    }
    {
        // A UDP holder on either family makes probe_udp fail, while each TCP probe is tied to its
        // own family.
        HeldPort held(AF_INET, SOCK_DGRAM, port);
        EXPECT_FALSE(probe_udp(port));
    }
    {
        HeldPort held(AF_INET6, SOCK_DGRAM, port);
        EXPECT_FALSE(probe_udp(port));
    }
}

struct ScriptedProbes {
    // Probe results by family and port. A TCP probe of an unlisted port succeeds and reports that
    // port, and a UDP probe of an unlisted port succeeds.
    std::map<std::pair<ProbeFamily, std::uint16_t>, std::optional<std::uint16_t>> tcp;
    std::map<std::uint16_t, bool> udp;
    std::vector<std::string> calls;
    // Every random draw returns this word, so with 0 every candidate is 15000.
    std::uint32_t word = 0;

    PortProbes probes() {
        return {
            .tcp = [this](ProbeFamily f, std::uint16_t p) -> std::optional<std::uint16_t> {
                calls.push_back(std::string(f == ProbeFamily::V6 ? "tcp6:" : "tcp4:") + std::to_string(p));
                auto it = tcp.find({f, p});
                if (it != tcp.end())
                    return it->second;
                return p;
            },
            .udp =
                [this](std::uint16_t p) {
                    calls.push_back("udp:" + std::to_string(p));
                    auto it = udp.find(p);
                    return it == udp.end() ? true : it->second;
                },
            .next_u32 = [this] { return word; },
        };
    }
};

TEST(PortPick, FirstFreeCandidateIsReturnedAtOnce) {
    ScriptedProbes s;
    const auto port = pick_free_port(s.probes());
    EXPECT_EQ(port, 15000);
    // For one candidate the probes run in this order: IPv6 TCP, then IPv4 TCP, then UDP.
    EXPECT_EQ(s.calls, (std::vector<std::string>{"tcp6:15000", "tcp4:15000", "udp:15000"}));
}

TEST(PortPick, FallsBackToSystemPortsThenGivesNone) {
    ScriptedProbes s;
    s.udp[15000] = false;  // every random candidate fails its UDP test
    s.tcp[{ProbeFamily::V6, 0}] = std::nullopt;
    // The port-0 TCP probe stands for asking the system for a port. The result 40000 is accepted
    // even though it lies outside the random range and the IPv6 port-0 probe gave nothing.
    s.tcp[{ProbeFamily::V4, 0}] = 40000;  // the system assigns a port outside the range
    EXPECT_EQ(pick_free_port(s.probes()), 40000);

    ScriptedProbes none;
    none.tcp[{ProbeFamily::V6, 15000}] = std::nullopt;  // no IPv6 at all
    none.tcp[{ProbeFamily::V6, 0}] = std::nullopt;
    none.udp[45000] = false;
    none.tcp[{ProbeFamily::V4, 0}] = 45000;
    EXPECT_EQ(pick_free_port(none.probes()), std::nullopt);
    // Ten random candidates and ten system-assigned ports are tried before pick_free_port gives
    // up.
    EXPECT_EQ(std::count(none.calls.begin(), none.calls.end(), "tcp6:15000"), 10);
    EXPECT_EQ(std::count(none.calls.begin(), none.calls.end(), "udp:45000"), 10);
}

TEST(CompiledConfig, HoldsTheProductValues) {
    const auto config = compiled_config();
    EXPECT_EQ(config.product_title, "Ardenfell\u2122 Control Center");
    // 27 is a byte count: the trademark sign takes three bytes in UTF-8, beside 24 ASCII
    // characters.
    EXPECT_EQ(config.product_title.size(), 27u);
    EXPECT_EQ(config.version, "2026.24.0+27278842238");
    EXPECT_EQ(config.identifier.size(), 41u);
    EXPECT_TRUE(config.identifier.starts_with("com."));
    EXPECT_EQ(config.package.authors.size(), 15u);
    ASSERT_EQ(config.windows.size(), 1u);
    EXPECT_EQ(config.windows[0].label, "main");
    EXPECT_EQ(config.windows[0].width, 800);
    EXPECT_EQ(config.windows[0].height, 600);
    EXPECT_EQ(config.default_icon.rgba.size(), 4096u);
    const auto updater = compiled_updater_settings();
    ASSERT_EQ(updater.endpoints->size(), 1u);
    // The stored endpoint carries its placeholders percent-encoded, with the braces written as %7B
    // and %7D.
    EXPECT_NE(
        updater.endpoints->at(0).find("/api/qvd/update/3f0c7a1e-9d52-4b68-a2e4-60c1d8b7f935/"
                                      "%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D"),
        std::string::npos);
    EXPECT_EQ(updater.installer_args, (std::vector<std::string>{"/R", "/S"}));
}

TEST(UpdateChannel, PreReleaseKeepsThePath) {
    auto endpoints = *compiled_updater_settings().endpoints;
    // Everything from "/api/" onward is the path that the new base must leave untouched.
    const auto path = endpoints[0].substr(endpoints[0].find("/api/"));
    ASSERT_TRUE(point_endpoints_at(endpoints, "https://pre.example.invalid").ok());
    EXPECT_EQ(endpoints[0], "https://pre.example.invalid" + path);
    EXPECT_FALSE(point_endpoints_at(endpoints, "not a url").ok());
}

TEST(UpdateChannel, TakesOnlySchemeAndAuthorityFromTheBase) {
    const std::vector<std::string> endpoints = {"https://up.example.invalid/api/x?arch={{arch}}#f",
                                                "https://up.example.invalid"};
    // A trailing slash on the base adds no second slash. The endpoint's query, fragment and
    // literal placeholder all survive, and an endpoint without a path stays without one.
    for (const std::string base : {"http://127.0.0.1:9000", "http://127.0.0.1:9000/"}) {
        auto moved = endpoints;
        ASSERT_TRUE(point_endpoints_at(moved, base).ok()) << base;
        EXPECT_EQ(moved, (std::vector<std::string>{"http://127.0.0.1:9000/api/x?arch={{arch}}#f",
                                                   "http://127.0.0.1:9000"}));
    }
    // A base must parse as an address of a host and nothing else: no blank in the host, a port in range, no
    // user, path, query or fragment.
    for (const std::string base :
         {"http://127.0.0.1:9000/pre", "http://127.0.0.1?q", "https://", "://host",
          "https://pre release.example", "https://host:99999", "https://host:-1", "https://host:80a",
          "https://ho<st", "https://user@host", "https://host#f", "https:// host", "https://host\n"}) {
        auto moved = endpoints;
        const auto switched = point_endpoints_at(moved, base);
        EXPECT_FALSE(switched.ok()) << base;
        if (!switched.ok()) {
            // The message echoes the rejected base verbatim, even when it ends in a newline.
            EXPECT_EQ(switched.message(), "invalid pre-release base address: " + base);
        }
    }
    // An upper-case scheme and host, an IPv6 literal and the highest port are all accepted.
    for (const std::string base : {"https://pre.example.invalid", "https://localhost:65535",
                                   "https://[::1]:8443", "HTTPS://Pre.Example"}) {
        auto moved = endpoints;
        EXPECT_TRUE(point_endpoints_at(moved, base).ok()) << base;
    }
    // An endpoint without a host or without a scheme is itself rejected, with a message of its
    // own.
    for (const std::string endpoint :
         {"https:///api", "//up.example.invalid/api", "://up.example.invalid/api"}) {
        std::vector<std::string> moved = {endpoint};
        const auto switched = point_endpoints_at(moved, "http://127.0.0.1:9000");
        ASSERT_FALSE(switched.ok()) << endpoint;
        EXPECT_EQ(switched.message(), "invalid update endpoint: " + endpoint);
    }
}

}  // namespace
}  // namespace ardenfell::app
