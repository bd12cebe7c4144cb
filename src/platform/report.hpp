// The one way the program writes to standard error itself: a start-up stop, and the failures that have no
// other way out (a log line that could not be written, an asset server that cannot start, a browse whose
// daemon failed). Everything else goes through the logger.
#pragma once

#include <string_view>

namespace ardenfell::platform {

// Writes `line` and a line feed to standard error in one call, so that lines from several threads never
// interleave; thread-safe. A failed write is not reported: there is nowhere left to report it.
void report_line(std::string_view line);

}  // namespace ardenfell::platform
