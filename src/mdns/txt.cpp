/*
 * Splits each TXT string at its first '=' into a key and an optional value, keeping every string
 * that has a key, in input order.
 */
#include "mdns/txt.hpp"

namespace ardenfell::mdns {

std::vector<TxtProperty> parse_txt_properties(const std::vector<std::string>& strings) {
    std::vector<TxtProperty> properties;
    for (const auto& s : strings) {
        const auto eq = s.find('=');
        // With no '=' the whole string is the key; an empty string or one starting with '=' leaves
        // the key empty and is skipped.
        std::string key = s.substr(0, eq);
        if (key.empty()) {
            continue;
        }
        TxtProperty property{std::move(key), std::nullopt};
        if (eq != std::string::npos) {
            property.value = s.substr(eq + 1);
        }
        properties.push_back(std::move(property));
    }
    return properties;
}

}  // namespace ardenfell::mdns
