#include "plugins/log/logger.hpp"

namespace ardenfell::log {

void write(Level, std::string_view, std::string_view) {}

bool enabled(Level) { return false; }

}  // namespace ardenfell::log
