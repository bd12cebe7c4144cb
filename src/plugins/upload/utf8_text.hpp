// Answers from devices are arbitrary bytes, but everything handed to the page travels as JSON text.
#pragma once

#include <string>
#include <string_view>

namespace ardenfell::upload {

// `bytes` as well-formed UTF-8: every ill-formed sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace ardenfell::upload
