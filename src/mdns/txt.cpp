#include "mdns/txt.hpp"

#include <algorithm>
#include <set>

namespace ardenfell::mdns {

std::vector<TxtProperty> parse_txt_properties(const std::vector<std::string>& strings) {
    std::vector<TxtProperty> properties;
    std::set<std::string> seen;
    for (const auto& s : strings) {
        const auto eq = s.find('=');
        std::string key = s.substr(0, eq);
        if (key.empty()) {
            continue;
        }
        std::string folded = key;
        std::transform(folded.begin(), folded.end(), folded.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (!seen.insert(std::move(folded)).second) {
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
