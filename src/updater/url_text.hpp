// Endpoint text: percent-decoding, the version's percent-encoding, the placeholders and the URL check.
#pragma once

#include <string>
#include <string_view>

#include "common/result.hpp"

namespace ardenfell::updater {

// Every "%" with two hexadecimal digits becomes that byte; the bytes are read as UTF-8, each invalid sequence
// becoming U+FFFD.
std::string percent_decode_lossy(std::string_view text);

// Bytes 0x00-0x1F, 0x7F, every byte above 0x7F and "+" become "%XX" (upper-case hex); all else stays.
std::string percent_encode_version(std::string_view text);

// Replaces "{{current_version}}", then "{{target}}", then "{{arch}}".
std::string fill_placeholders(std::string text, std::string_view current_version, std::string_view target,
                              std::string_view arch);

// Parses `text` as an absolute URL and gives its normal text form; the error is the URL parser's text.
Result<std::string> parse_absolute_url(const std::string& text);

}  // namespace ardenfell::updater
