// Outside text (a device's name, a TXT value) made safe for one log line: control characters of every kind
// (C0, DEL, C1) and bytes that are not UTF-8 become escapes, and so does the backslash itself, so a name can
// neither end a line, forge the next one, nor reach a terminal as a control, and the escapes stay
// unambiguous.
#pragma once

#include <string>
#include <string_view>

#include "common/utf8.hpp"

namespace ardenfell::log_text {

// Appends `text` escaped: "\n", "\r", "\t", "\\", "\xNN" for the other C0 bytes, DEL and ill-formed bytes,
// "\u00NN" for C1 characters; `quote`, when given, is escaped with a backslash as well.
inline void append_escaped(std::string& out, std::string_view text, char quote = '\0') {
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t bad = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            const std::size_t length = utf8::sequence_length(text, at, bad);
            if (length == 0) {
                for (std::size_t i = 0; i < bad; ++i) {
                    const auto b = static_cast<unsigned char>(text[at + i]);
                    out += "\\x";
                    out += kHex[b >> 4];
                    out += kHex[b & 15];
                }
                at += bad;
            } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
                const auto code = static_cast<unsigned char>(text[at + 1]);  // U+0080 to U+009F
                out += "\\u00";
                out += kHex[code >> 4];
                out += kHex[code & 15];
                at += 2;
            } else {
                out.append(text.substr(at, length));
                at += length;
            }
            continue;
        }
        ++at;
        if (c == '\\' || (quote != '\0' && c == static_cast<unsigned char>(quote))) {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
}

inline std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_escaped(out, text);
    return out;
}

}  // namespace ardenfell::log_text
