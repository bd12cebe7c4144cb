// The configuration unit. It is compiled twice: once for the released program and once, with
// ARDENFELL_TEST_CONFIG, for the test executable, whose update key is the test key and whose update hosts
// name local test servers.
#include "app/config/compiled_config.hpp"

#include "app/config/default_icon.hpp"
#include "assets/assets.hpp"
#include "platform/platform.hpp"

#ifndef ARDENFELL_VERSION
#error "ARDENFELL_VERSION must be defined by the build"
#endif

namespace ardenfell::app {
namespace {

constexpr const char* kProductTitle = "Ardenfell\u2122 Control Center";
// The last three segments are {{target}}, {{arch}} and {{current_version}} with their braces
// percent-encoded.
constexpr const char* kUpdatePath =
    "/api/qvd/update/3f0c7a1e-9d52-4b68-a2e4-60c1d8b7f935/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/"
    "%7B%7Bcurrent_version%7D%7D";

// In the test build the host comes from an environment variable when set; otherwise from the
// compiled release host.
std::string release_host() {
#ifdef ARDENFELL_TEST_CONFIG
    // The test executable reaches a local HTTPS server; the released program never reads this.
    if (auto host = platform::env_var("ARDENFELL_TEST_RELEASE_HOST"))
        return *host;
    // With the variable unset, the test build gets localhost:1 instead of any real release host.
    return "localhost:1";
#else
    return ARDENFELL_RELEASE_HOST;
#endif
}

std::string prerelease_host() {
#ifdef ARDENFELL_TEST_CONFIG
    if (auto host = platform::env_var("ARDENFELL_TEST_PRERELEASE_HOST"))
        return *host;
    return "localhost:1";
#else
    return ARDENFELL_PRERELEASE_HOST;
#endif
}

shell::WindowConfig main_window() {
    shell::WindowConfig window;
    window.label = "main";
    window.url = "index.html";
    window.title = kProductTitle;
    window.width = 800;
    window.height = 600;
    return window;
}

}  // namespace

std::string prerelease_base_url() {
    return "https://" + prerelease_host();
}

shell::Config compiled_config() {
    shell::Config config;
    config.product_title = kProductTitle;
    config.version = ARDENFELL_VERSION;
    // The identifier is "com." plus the compiled domain label plus ".ardenfell-control-center".
    config.identifier = std::string("com.") + ARDENFELL_DOMAIN_LABEL + ".ardenfell-control-center";
    config.windows = {main_window()};
    config.dev_url = "http://localhost:9000/";
    config.dist_url = "../dist/spa";

    // The pattern "**" allows every path, and the deny list is empty.
    config.security.fs_scope_allow = {"**"};
    config.security.fs_scope_deny = {};
    config.security.http_scope = {"http://*/"};
    config.security.shell_open_pattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

    config.package = {kProductTitle, ARDENFELL_VERSION, "Merrow Audio \u00ae", "Ardenfell Control Center"};
    // The icon is the 32 by 32 RGBA image generated at build time.
    config.default_icon = {kDefaultIconWidth, kDefaultIconHeight, default_icon_rgba()};
    // The shell gets assets through a lookup by key rather than a copy of them.
    config.assets = [](std::string_view key) { return assets::lookup(key); };
    for (auto hash : assets::script_hashes())
        config.script_hashes.emplace_back(hash);
    return config;
}

updater::Settings compiled_updater_settings() {
    updater::Settings settings;
    settings.active = true;
    settings.dialog = true;
    // There is one update endpoint: the release host followed by the encoded path.
    settings.endpoints = std::vector<std::string>{"https://" + release_host() + kUpdatePath};
    settings.public_key = ARDENFELL_UPDATE_PUBKEY;
    settings.install_mode = "passive";
    settings.installer_args = {"/R", "/S"};
#ifdef ARDENFELL_TEST_CONFIG
    // Only the test build can set a CA file, taken from the environment.
    if (auto ca_file = platform::env_var("ARDENFELL_TEST_CA_FILE"))
        settings.ca_file = *ca_file;
#endif
    settings.package_name = kProductTitle;
    settings.current_version = ARDENFELL_VERSION;
    return settings;
}

}  // namespace ardenfell::app
