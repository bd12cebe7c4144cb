// The release manifest that the release server answers an update check with.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.hpp"
#include "updater/version.hpp"

namespace ardenfell::updater {

struct PlatformEntry {
    std::string url;
    std::string signature;
    bool with_elevated_task = false;
};

struct ReleaseManifest {
    Version version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::optional<std::map<std::string, PlatformEntry>> platforms;  // static form when present
    std::optional<std::string> url;                                 // dynamic form
    std::optional<std::string> signature;
    bool with_elevated_task = false;
};

// The largest answer read as a manifest. A real one, release notes included, is a few KiB; a larger answer is
// refused unread as an invalid manifest, so that a server, which signs nothing it sends here, cannot make the
// program hold, parse and show megabytes of text.
inline constexpr std::size_t kManifestLimit = 256 * 1024;

// The reader's text for an answer beyond the limit.
std::string oversized_manifest_text();

// Reads a manifest; the error is the reader's text (the caller puts "JSON error: " before it).
Result<ReleaseManifest> read_manifest(const nlohmann::json& value);

}  // namespace ardenfell::updater
