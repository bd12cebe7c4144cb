// Turning paths into scope patterns and saved pattern texts back into paths.
#pragma once

#include <string>
#include <string_view>

namespace ardenfell::persisted_scope {

// A path as a pattern that matches only itself: "*", "?", "[" and "]" each become a one-character class.
std::string escape_pattern(std::string_view path);

// Replaces the escaped forms of the un-escape table ("[[]" -> "[", "[]]" -> "]", "[?]" -> "?", "[*]" -> "*",
// and three forms of the extended-length path prefix), scanning from the start, and repeats the pass while
// any of them is left, so escapes nested several times come out plain.
std::string unescape_pattern(std::string text);

}  // namespace ardenfell::persisted_scope
