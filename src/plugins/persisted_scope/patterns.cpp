#include "plugins/persisted_scope/patterns.hpp"

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace ardenfell::persisted_scope {

namespace {

// Pattern and replacement, matched as raw bytes (every backslash here is one byte).
const std::array<std::pair<std::string_view, std::string_view>, 7> kUnescapeTable{{
    {"[[]", "["},
    {"[]]", "]"},
    {"[?]", "?"},
    {"[*]", "*"},
    {"\\?\\?", "\\?"},
    {"\\\\?\\\\?\\", "\\\\?\\"},
    {"\\\\?\\\\\\?\\", "\\\\?\\"},
}};

constexpr std::size_t kLongestPattern = 8;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The text as a linked list of its characters, so that a replacement is made in place. A replacement is
// shorter than its pattern: it takes the first of the replaced characters' places and the rest drop out.
// A place keeps its number from the original text, so numbers keep the text's order.
class EditableText {
  public:
    explicit EditableText(std::string_view text) : chars_(text), next_(text.size()), prev_(text.size()) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            next_[i] = i + 1 < text.size() ? i + 1 : kNone;
            prev_[i] = i > 0 ? i - 1 : kNone;
        }
    }

    std::size_t next(std::size_t at) const { return next_[at]; }

    // `steps` places back, or as far as the text goes.
    std::size_t back(std::size_t at, std::size_t steps) const {
        while (steps-- > 0 && prev_[at] != kNone)
            at = prev_[at];
        return at;
    }

    // The first entry of the table whose pattern starts at `at`, or null.
    const std::pair<std::string_view, std::string_view>* match_at(std::size_t at) const {
        char ahead[kLongestPattern];
        std::size_t count = 0;
        for (std::size_t i = at; i != kNone && count < kLongestPattern; i = next_[i])
            ahead[count++] = chars_[i];
        const std::string_view view(ahead, count);
        for (const auto& entry : kUnescapeTable) {
            if (view.starts_with(entry.first))
                return &entry;
        }
        return nullptr;
    }

    // Replaces the pattern of `entry` at `at`; gives the place of the replacement's last character.
    std::size_t replace(std::size_t at, const std::pair<std::string_view, std::string_view>& entry) {
        const auto& [pattern, replacement] = entry;
        std::size_t last = at;
        std::size_t i = at;
        for (std::size_t k = 0; k < pattern.size(); ++k, i = next_[i]) {
            if (k < replacement.size()) {
                chars_[i] = replacement[k];
                last = i;
            }
        }
        // `i` is now the place after the pattern.
        next_[last] = i;
        if (i != kNone)
            prev_[i] = last;
        return last;
    }

    // The first place never drops out: a pattern that covers it starts there.
    std::string text() const {
        std::string out;
        for (std::size_t i = chars_.empty() ? kNone : 0; i != kNone; i = next_[i])
            out += chars_[i];
        return out;
    }

  private:
    std::string chars_;
    std::vector<std::size_t> next_;
    std::vector<std::size_t> prev_;
};

}  // namespace

std::string escape_pattern(std::string_view path) {
    std::string out;
    for (char c : path) {
        if (c == '*' || c == '?' || c == '[' || c == ']') {
            out += '[';
            out += c;
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

std::string unescape_pattern(std::string text) {
    // The passes are made as the table's rule has them (from the start, each pattern replaced where the
    // scan finds it, again while anything was replaced), but a pass after the first looks only where the
    // one before replaced something: elsewhere the text is as the last pass left it, and that pass found
    // nothing there. A match can only start at most seven characters before a replacement (the longest
    // pattern is eight), so each pass costs in proportion to what the pass before replaced, and all of them
    // together in proportion to the text, however deeply its escapes are nested.
    if (text.empty())
        return text;
    struct Span {
        std::size_t first, last;  // places, in the text's order
    };
    EditableText list(text);
    std::vector<Span> look_at{{0, text.size() - 1}};
    std::vector<Span> replaced;
    for (;;) {
        replaced.clear();
        std::size_t passed = 0;  // places before this are behind the scan
        std::size_t resume = 0;  // the place the scan goes on from
        for (const Span& span : look_at) {
            std::size_t at = span.first >= passed ? span.first : resume;
            while (at != kNone && at <= span.last) {
                if (const auto* entry = list.match_at(at)) {
                    const std::size_t last = list.replace(at, *entry);
                    replaced.push_back({at, last});
                    at = list.next(last);
                } else {
                    at = list.next(at);
                }
            }
            resume = at;
            passed = at;  // kNone, the largest value, once the scan has reached the end
        }
        if (replaced.empty())
            return list.text();
        look_at.clear();
        for (const Span& span : replaced)
            look_at.push_back({list.back(span.first, kLongestPattern - 1), span.last});
    }
}

}  // namespace ardenfell::persisted_scope
