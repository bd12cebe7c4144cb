// The default window icon: the 32-pixel application icon as RGBA bytes, generated at build time.
#pragma once

#include <cstdint>
#include <span>

namespace ardenfell::app {

constexpr std::uint32_t kDefaultIconWidth = 32;
constexpr std::uint32_t kDefaultIconHeight = 32;

std::span<const std::uint8_t> default_icon_rgba();  // 4096 bytes, row by row

}  // namespace ardenfell::app
