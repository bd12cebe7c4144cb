// Semantic versions (SemVer 2.0), strictly parsed, ordered by precedence with the build metadata compared
// too.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace ardenfell::updater {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre;    // dot-separated pre-release identifiers
    std::vector<std::string> build;  // dot-separated build-metadata identifiers

    // The normal text form: "1.2.3-rc.1+build.5".
    std::string to_string() const;
};

// Strict parse: no blanks, no leading zeros in numeric parts, no empty identifiers.
Result<Version> parse_version(std::string_view text);

// Precedence: numbers, then pre-release (none is greater), then build metadata (none is lower).
std::strong_ordering compare(const Version& a, const Version& b);

inline bool operator==(const Version& a, const Version& b) {
    return compare(a, b) == 0;
}
inline std::strong_ordering operator<=>(const Version& a, const Version& b) {
    return compare(a, b);
}

}  // namespace ardenfell::updater
