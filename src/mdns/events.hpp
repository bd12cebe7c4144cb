// What a browse reports and what a shut-down reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/ip/address.hpp>

namespace ardenfell::mdns {

// scope_id: interface index for link-local IPv6 addresses, else 0.
struct ScopedAddress {
    boost::asio::ip::address address;
    std::uint32_t scope_id = 0;

    friend bool operator==(const ScopedAddress&, const ScopedAddress&) = default;
};

// value: the raw bytes after '=', std::nullopt for a bare key.
struct TxtProperty {
    std::string key;
    std::optional<std::string> value;

    friend bool operator==(const TxtProperty&, const TxtProperty&) = default;
};

struct ResolvedService {
    std::string service_type;  // e.g. "_x._tcp.local."
    std::optional<std::string> sub_type;
    std::string full_name;  // "Instance._x._tcp.local."
    std::string host_name;  // SRV target, e.g. "dev1.local."
    std::uint16_t port = 0;
    std::vector<ScopedAddress> addresses;  // a set: no duplicates, order unspecified
    std::vector<TxtProperty> txt;          // in the order of the TXT record

    friend bool operator==(const ResolvedService&, const ResolvedService&) = default;
};

struct SearchStarted {
    std::string text;
};
struct ServiceFound {
    std::string service_type;
    std::string full_name;
};
struct ServiceResolvedEvent {
    ResolvedService service;
};
struct ServiceRemoved {
    std::string service_type;
    std::string full_name;
};
struct SearchStopped {
    std::string service_type;
};

using ServiceEvent =
    std::variant<SearchStarted, ServiceFound, ServiceResolvedEvent, ServiceRemoved, SearchStopped>;

enum class DaemonStatus { Running, Shutdown };

// Names the kind and quotes its texts, e.g. SearchStarted("_x._tcp.local. on 2 interfaces").
std::string debug_form(const ServiceEvent& event);
std::string debug_form(DaemonStatus status);  // "Running" / "Shutdown"

// Text form of an address, with "%index" for a scoped link-local IPv6 address.
std::string to_string(const ScopedAddress& address);

}  // namespace ardenfell::mdns
