// The application's compiled configuration, as the shell reads it. The program fills it (src/app/config);
// start-up may change the distribution address and the update endpoints before the build.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ardenfell::shell {

struct WindowConfig {
    std::string label = "main";
    std::string url = "index.html";  // relative: resolved against the distribution address
    std::string title;
    double width = 800;
    double height = 600;
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    bool visible = true, decorated = true, focus = true;
    bool fullscreen = false, maximized = false, always_on_top = false, transparent = false;
    bool content_protected = false, skip_taskbar = false;
    bool file_drop_enabled = true;
};

struct UpdaterConfig {
    bool active = true;
    bool dialog = true;
    std::vector<std::string> endpoints;  // parsed URL text; placeholder braces percent-encoded
    std::string public_key;              // base64 key document
    std::string windows_install_mode = "passive";
    std::vector<std::string> installer_args;  // "/R", "/S"
    std::string ca_file;  // PEM trust anchors for update requests; empty: the system store
};

struct SecurityConfig {
    std::vector<std::string> fs_scope_allow;  // "**"
    std::vector<std::string> fs_scope_deny;
    std::vector<std::string> http_scope;  // "http://*/"
    std::string shell_open_pattern;
};

struct PackageInfo {
    std::string name;
    std::string version;
    std::string authors;
    std::string description;
};

struct Icon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;
};

// Gives the expanded bytes of an embedded asset, or nothing.
using AssetLookup = std::function<std::optional<std::vector<std::uint8_t>>(std::string_view key)>;

struct Config {
    std::string product_title;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    std::string dev_url;   // development address (never used by the released program)
    std::string dist_url;  // distribution address; start-up sets it to the interface base address
    UpdaterConfig updater;
    SecurityConfig security;
    PackageInfo package;
    Icon default_icon;
    AssetLookup assets;
    std::vector<std::string> script_hashes;
};

}  // namespace ardenfell::shell
