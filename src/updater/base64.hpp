// Strict standard base64 (RFC 4648 alphabet, "=" fill required and canonical).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace ardenfell::updater {

// Decodes `text`. The error texts: "Invalid symbol {byte}, offset {offset}.", "Invalid input length: {n}",
// "Invalid last symbol {byte}, offset {offset}.", "Invalid padding".
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

std::string base64_encode(const std::uint8_t* data, std::size_t size);
inline std::string base64_encode(std::string_view text) {
    return base64_encode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace ardenfell::updater
