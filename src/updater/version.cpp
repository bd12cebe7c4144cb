/*
 * Parses semantic-version text in one pass over a string_view, renders a Version back to text and
 * orders two versions. Parser moves a cursor through major, minor and patch, then an optional '-'
 * pre-release list and an optional '+' build list. Each part stores its name in last_part_ as it
 * begins, so an error can say where parsing stopped. compare checks the three numbers, then the
 * pre-release lists, then the build lists, so two versions that differ only in build metadata
 * never compare equal.
 */
#include "updater/version.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace ardenfell::updater {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_ident_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), is_digit);
}

// Bytes below 0x20 and 0x7F get a generic name; any other byte, including one above 0x7F, is
// quoted as it stands.
std::string describe(char c) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
        return "control character";
    if (c == ' ')
        return "space";
    return std::string("'") + c + "'";
}

class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    Result<Version> run() {
        if (text_.empty())
            return fail("empty string, expected a semver version");
        Version v;
        // Pairs each part's name with its field so one loop parses all three; the dot before a
        // number is reported against the previous part, so "1" fails with "unexpected end of input
        // while parsing major version number".
        const std::pair<const char*, std::uint64_t*> numbers[] = {
            {"major", &v.major}, {"minor", &v.minor}, {"patch", &v.patch}};
        for (std::size_t i = 0; i < std::size(numbers); ++i) {
            const auto& [part, value] = numbers[i];
            if (i > 0) {
                if (auto r = dot(numbers[i - 1].first); !r)
                    return r.error();
            }
            if (auto r = number(part); !r)
                return r.error();
            else
                *value = *r;
        }
        if (peek() == '-') {
            ++pos_;
            // Only pre-release identifiers get the leading-zero rule; build identifiers such as
            // "01" are accepted.
            if (auto r = identifiers("pre-release", true); !r)
                return r.error();
            else
                v.pre = std::move(*r);
        }
        if (peek() == '+') {
            ++pos_;
            if (auto r = identifiers("build metadata", false); !r)
                return r.error();
            else
                v.build = std::move(*r);
        }
        // Anything left over is reported after the last part begun: "1.2.3 " gives "unexpected
        // character space after patch version number" and "1.2.3-a_b" gives "unexpected character
        // '_' after pre-release".
        if (pos_ < text_.size()) {
            return fail("unexpected character " + describe(text_[pos_]) + " after " + last_part_);
        }
        return v;
    }

  private:
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

    Result<std::uint64_t> number(const char* part) {
        last_part_ = std::string(part) + " version number";
        const std::size_t start = pos_;
        if (pos_ >= text_.size())
            return fail(std::string("unexpected end of input while parsing ") + last_part_);
        if (!is_digit(text_[pos_])) {
            return fail("unexpected character " + describe(text_[pos_]) + " while parsing " + last_part_);
        }
        std::uint64_t value = 0;
        while (pos_ < text_.size() && is_digit(text_[pos_])) {
            const std::uint64_t digit = static_cast<std::uint64_t>(text_[pos_] - '0');
            // Checks that value * 10 + digit fits before multiplying: "18446744073709551615"
            // passes, but "18446744073709551616" fails at its last digit because
            // 1844674407370955161 exceeds (UINT64_MAX - 6) / 10.
            if (value > (UINT64_MAX - digit) / 10)
                return fail("value of " + last_part_ + " exceeds u64::MAX");
            value = value * 10 + digit;
            ++pos_;
        }
        // Tested only after all the digits are read, so "0.1.2" passes while "01.2.3" fails; a
        // zero-led number too large for u64 reports the overflow instead.
        if (pos_ - start > 1 && text_[start] == '0')
            return fail("invalid leading zero in " + last_part_);
        return value;
    }

    Result<void> dot(const char* after) {
        if (pos_ >= text_.size()) {
            return fail(std::string("unexpected end of input while parsing ") + after + " version number");
        }
        if (text_[pos_] != '.') {
            return fail("unexpected character " + describe(text_[pos_]) + " after " + after +
                        " version number");
        }
        ++pos_;
        return {};
    }

    Result<std::vector<std::string>> identifiers(const char* part, bool numeric_rule) {
        last_part_ = part;
        std::vector<std::string> out;
        while (true) {
            const std::size_t start = pos_;
            while (pos_ < text_.size() && is_ident_char(text_[pos_]))
                ++pos_;
            std::string_view ident = text_.substr(start, pos_ - start);
            // An empty segment comes from "1.2.3-", "1.2.3-a..b" or "1.2.3-+x". Another character
            // after a dot, as in "1.2.3-a._", is named instead. A bad character after a non-empty
            // identifier ends the loop and is reported by run.
            if (ident.empty()) {
                if (pos_ >= text_.size())
                    return fail(std::string("empty identifier segment in ") + part);
                if (text_[pos_] == '.' || text_[pos_] == '+') {
                    return fail(std::string("empty identifier segment in ") + part);
                }
                return fail("unexpected character " + describe(text_[pos_]) + " in " + part);
            }
            if (numeric_rule && all_digits(ident) && ident.size() > 1 && ident[0] == '0') {
                return fail(std::string("invalid leading zero in ") + part + " identifier");
            }
            out.emplace_back(ident);
            if (peek() != '.')
                break;
            ++pos_;
        }
        return out;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string last_part_;
};

// Numeric text compared by value, ignoring leading zeros.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
    // Compares the text without converting it, so identifiers of any length work. After the zeros
    // are stripped, the longer text is the bigger number, and texts of equal length compare digit
    // by digit. "007" against "10" compares "7" with "10" and is less, and "000" equals "0"
    // because both strip to empty.
    auto strip = [](std::string_view s) {
        const auto nz = s.find_first_not_of('0');
        return nz == std::string_view::npos ? std::string_view() : s.substr(nz);
    };
    const auto sa = strip(a), sb = strip(b);
    if (sa.size() != sb.size())
        return sa.size() <=> sb.size();
    if (auto c = sa.compare(sb); c != 0)
        return c <=> 0;
    return std::strong_ordering::equal;
}

std::strong_ordering compare_bytes(std::string_view a, std::string_view b) {
    const int c = a.compare(b);
    return c <=> 0;
}

// Identifier by identifier: numeric ones by value and below alphanumeric ones, alphanumeric ones by their
// bytes, then the longer list higher. `zeros_break_ties`: at equal value the numeric one with fewer leading
// zeros (the shorter text) is lower.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b,
                                         bool zeros_break_ties) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const bool da = all_digits(a[i]), db = all_digits(b[i]);
        std::strong_ordering c = std::strong_ordering::equal;
        if (da && db) {
            c = compare_numeric(a[i], b[i]);
            // Used only for build metadata, where "01" and "1" would otherwise compare equal; the
            // longer text ranks higher.
            if (c == 0 && zeros_break_ties)
                c = a[i].size() <=> b[i].size();
        } else if (da != db) {
            c = da ? std::strong_ordering::less : std::strong_ordering::greater;
        } else {
            c = compare_bytes(a[i], b[i]);
        }
        if (c != 0)
            return c;
    }
    // When every shared identifier is equal, the longer list ranks higher, so "rc" ranks below
    // "rc.1".
    return a.size() <=> b.size();
}

// If both lists are empty the result is equal, which leaves the decision to the build metadata.
std::strong_ordering compare_pre(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    // A version without a pre-release ranks above one with.
    if (a.empty() || b.empty())
        return a.empty() <=> b.empty();
    return compare_identifiers(a, b, false);
}

// The operands are swapped relative to compare_pre, so here the empty side ranks lower.
std::strong_ordering compare_build(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    // No build metadata ranks below some.
    if (a.empty() || b.empty())
        return b.empty() <=> a.empty();
    return compare_identifiers(a, b, true);
}

}  // namespace

// Numbers print without leading zeros, matching what parse_version accepts, so the text of a
// parsed version parses back to an equal one.
std::string Version::to_string() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty())
        out += "-" + strings::join(pre, ".");
    if (!build.empty())
        out += "+" + strings::join(build, ".");
    return out;
}

Result<Version> parse_version(std::string_view text) {
    return Parser(text).run();
}

std::strong_ordering compare(const Version& a, const Version& b) {
    // Returns at the first difference. Two versions are equal only when the numbers, the
    // pre-release lists and the build lists all match, and operator== relies on this.
    if (auto c = a.major <=> b.major; c != 0)
        return c;
    if (auto c = a.minor <=> b.minor; c != 0)
        return c;
    if (auto c = a.patch <=> b.patch; c != 0)
        return c;
    if (auto c = compare_pre(a.pre, b.pre); c != 0)
        return c;
    return compare_build(a.build, b.build);
}

}  // namespace ardenfell::updater
