// Builds ZIP archives in memory for the installer tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ardenfell::updater::testing {

std::vector<std::uint8_t> make_zip(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace ardenfell::updater::testing
