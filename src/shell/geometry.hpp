#pragma once

#include <cstdint>
#include <string>

namespace ardenfell::shell {

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
};
struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
struct LogicalSize {
    double width = 0;
    double height = 0;
};

struct Monitor {
    std::string name;
    PhysicalPosition position;  // top-left corner in physical pixels
    PhysicalSize size;          // in physical pixels
    double scale_factor = 1.0;
};

}  // namespace ardenfell::shell
