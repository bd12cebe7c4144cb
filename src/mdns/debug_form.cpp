#include <sstream>

#include "common/log_text.hpp"
#include "mdns/events.hpp"

namespace ardenfell::mdns {
namespace {

// Quotes a text the way a debug dump would: in double quotes, with quotes, backslashes, control characters
// and ill-formed bytes escaped, so a hostile name cannot forge a log line.
std::string quote(const std::string& text) {
    std::string out = "\"";
    log_text::append_escaped(out, text, '"');
    out += '"';
    return out;
}

std::string service_form(const ResolvedService& s) {
    std::ostringstream out;
    out << "ResolvedService { service_type: " << quote(s.service_type)
        << ", sub_type: " << (s.sub_type ? "Some(" + quote(*s.sub_type) + ")" : std::string("None"))
        << ", full_name: " << quote(s.full_name) << ", host_name: " << quote(s.host_name)
        << ", port: " << s.port << ", addresses: {";
    for (std::size_t i = 0; i < s.addresses.size(); ++i) {
        out << (i ? ", " : "") << to_string(s.addresses[i]);
    }
    out << "}, txt: [";
    for (std::size_t i = 0; i < s.txt.size(); ++i) {
        out << (i ? ", " : "") << quote(s.txt[i].key);
        if (s.txt[i].value) {
            out << '=' << quote(*s.txt[i].value);
        }
    }
    out << "] }";
    return out.str();
}

}  // namespace

std::string to_string(const ScopedAddress& address) {
    std::string text = address.address.to_string();
    // Asio may already print a scope for v6 addresses that carry one; keep a single form of our own.
    if (auto percent = text.find('%'); percent != std::string::npos) {
        text.erase(percent);
    }
    if (address.scope_id != 0) {
        text += '%' + std::to_string(address.scope_id);
    }
    return text;
}

std::string debug_form(const ServiceEvent& event) {
    struct Visitor {
        std::string operator()(const SearchStarted& e) const {
            return "SearchStarted(" + quote(e.text) + ")";
        }
        std::string operator()(const ServiceFound& e) const {
            return "ServiceFound(" + quote(e.service_type) + ", " + quote(e.full_name) + ")";
        }
        std::string operator()(const ServiceResolvedEvent& e) const {
            return "ServiceResolved(" + service_form(e.service) + ")";
        }
        std::string operator()(const ServiceRemoved& e) const {
            return "ServiceRemoved(" + quote(e.service_type) + ", " + quote(e.full_name) + ")";
        }
        std::string operator()(const SearchStopped& e) const {
            return "SearchStopped(" + quote(e.service_type) + ")";
        }
    };
    return std::visit(Visitor{}, event);
}

std::string debug_form(DaemonStatus status) {
    return status == DaemonStatus::Running ? "Running" : "Shutdown";
}

}  // namespace ardenfell::mdns
