/*
 * Checks the compiled configuration and update settings in a fixed order (version, update
 * endpoints, HTTP scope patterns, development address, shell-open pattern) and returns at the
 * first failure. Each value goes through the parser the program itself uses, and the error message
 * carries that parser's message.
 */
#include "app/config/config_check.hpp"

#include <algorithm>
#include <regex>

#include "updater/url_text.hpp"
#include "updater/version.hpp"

namespace ardenfell::app {
namespace {

Error faulty(const std::string& what, const std::string& value, const std::string& reason) {
    // Messages read like: the compiled version `1.x` is not a semantic version: followed by the
    // parser's reason.
    return fail("the compiled " + what + " `" + value + "` " + reason);
}

// A scope entry is a URL whose "*" stand for any run of characters; with each of them taken as one ordinary
// letter it must parse like any other URL.
std::string pattern_as_url(std::string pattern) {
    std::replace(pattern.begin(), pattern.end(), '*', 'x');
    return pattern;
}

}  // namespace

Result<void> check_compiled_config(const shell::Config& config, const updater::Settings& update_settings) {
    if (auto version = updater::parse_version(config.version); !version)
        return faulty("version", config.version, "is not a semantic version: " + version.message());
    // Settings with no endpoint list are treated as an empty list, so no endpoint is checked.
    for (const auto& endpoint : update_settings.endpoints.value_or(std::vector<std::string>{})) {
        if (auto url = updater::parse_absolute_url(endpoint); !url)
            return faulty("update endpoint", endpoint, "is not a URL: " + url.message());
    }
    for (const auto& pattern : config.security.http_scope) {
        if (auto url = updater::parse_absolute_url(pattern_as_url(pattern)); !url)
            return faulty("HTTP scope", pattern, "is not a URL pattern: " + url.message());
    }
    if (auto url = updater::parse_absolute_url(config.dev_url); !url)
        return faulty("development address", config.dev_url, "is not a URL: " + url.message());
    try {
        // The regex is built only so that a bad pattern throws regex_error here; it uses the
        // default ECMAScript grammar.
        std::regex compiled(config.security.shell_open_pattern);
    } catch (const std::regex_error& error) {
        return faulty("shell-open pattern", config.security.shell_open_pattern,
                      std::string("is not a regular expression: ") + error.what());
    }
    return {};
}

}  // namespace ardenfell::app
