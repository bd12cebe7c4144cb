// The application's compiled configuration, as the shell reads it. The program fills it (src/app/config);
// start-up sets the distribution address before the build. (The self-updater's settings are not the shell's:
// the program hands them to the updater itself.)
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
    SecurityConfig security;
    PackageInfo package;
    Icon default_icon;
    AssetLookup assets;
    std::vector<std::string> script_hashes;
};

}  // namespace ardenfell::shell
