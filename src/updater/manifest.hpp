// The release manifest that the release server answers an update check with.
#pragma once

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

// Reads a manifest; the error is the reader's text (the caller puts "JSON error: " before it).
Result<ReleaseManifest> read_manifest(const nlohmann::json& value);

}  // namespace ardenfell::updater
