// The file ".persisted-scope": two lists of texts (allowed, then forbidden), each a little-endian u64 count
// followed by the texts, each a u64 byte length and its UTF-8 bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ardenfell::persisted_scope {

struct Scope {
    std::vector<std::string> allowed_paths;
    std::vector<std::string> forbidden_patterns;

    bool operator==(const Scope&) const = default;
};

std::string encode_scope(const Scope& scope);

// Nothing when the bytes are short, a length runs past the end or a text is not UTF-8.
std::optional<Scope> decode_scope(std::span<const std::uint8_t> bytes);

}  // namespace ardenfell::persisted_scope
