// The interface's files, embedded at build time as brotli streams. Each lookup expands its entry anew;
// nothing is cached, and keys match byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ardenfell::assets {

struct Entry {
    std::string_view key;                  // "/index.html", "/assets/index-XXXX.js", ...
    std::span<const std::uint8_t> brotli;  // one raw brotli stream
    std::size_t expanded_size;
};

// The whole table, sorted by key.
std::span<const Entry> table();

// The expanded bytes of the file with exactly this key, or nothing.
std::optional<std::vector<std::uint8_t>> lookup(std::string_view key);

// "'sha256-<base64>'" for every script of the table.
std::span<const std::string_view> script_hashes();

}  // namespace ardenfell::assets
