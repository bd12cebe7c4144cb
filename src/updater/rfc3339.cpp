/*
 * Checks that a text is an RFC 3339 date-time without building a time value from it. check_rfc3339
 * drives a Reader through the date, a separator ("T", "t" or space), the time and the offset. The
 * first failing read records its reason and ends the && chain, so that reason becomes the error.
 * Field ranges are checked only after the whole text has been read with nothing left over. So
 * "2026-13-01T00:00:00Z" fails as out of range, while "2026-06-01T00:00:00" fails as a premature
 * end.
 */
#include "updater/rfc3339.hpp"

namespace ardenfell::updater {
namespace {

const char* const kShort = "premature end of input";
const char* const kInvalid = "input contains invalid characters";
const char* const kRange = "input is out of range";
const char* const kTrailing = "trailing input";

// Reads the text left to right. A read that fails keeps its reason and returns false, so a run of reads
// joined by && stops at the first that fails.
class Reader {
  public:
    // Only a view is kept, so the checked text must outlive the Reader.
    explicit Reader(std::string_view s) : s_(s) {}

    // Reads exactly `n` digits into `value`.
    bool digits(int n, int& value) {
        // `value` is reset first and holds only a partial number after a failure; with n = 2, "2a"
        // stops at 'a' with the invalid-characters reason.
        value = 0;
        for (int i = 0; i < n; ++i) {
            if (pos_ >= s_.size())
                return stop(kShort);
            const char c = s_[pos_];
            if (c < '0' || c > '9')
                return stop(kInvalid);
            value = value * 10 + (c - '0');
            ++pos_;
        }
        return true;
    }

    // Reads one of the characters in `accepted`.
    bool expect(std::string_view accepted) {
        if (pos_ >= s_.size())
            return stop(kShort);
        if (accepted.find(s_[pos_]) == std::string_view::npos)
            return stop(kInvalid);
        ++pos_;
        return true;
    }

    // Always false, so a read can return it directly; a later stop overwrites an earlier reason.
    bool stop(const char* reason) {
        reason_ = reason;
        return false;
    }
    const char* reason() const { return reason_; }

    bool at_end() const { return pos_ >= s_.size(); }
    // At the end this gives '\0', which matches none of the characters callers test ('.', 'Z',
    // digits), so those tests simply fail there.
    char peek() const { return at_end() ? '\0' : s_[pos_]; }
    void skip() { ++pos_; }

  private:
    std::string_view s_;
    std::size_t pos_ = 0;
    const char* reason_ = nullptr;
};

struct DateTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    int offset_hour = 0, offset_minute = 0;
};

bool read_date(Reader& r, DateTime& t) {
    return r.digits(4, t.year) && r.expect("-") && r.digits(2, t.month) && r.expect("-") &&
           r.digits(2, t.day);
}

// The time, its fraction of a second left out.
bool read_time(Reader& r, DateTime& t) {
    // A '.' must be followed by at least one digit. Further digits are skipped without limit, and
    // the fraction's value is never used.
    if (!(r.digits(2, t.hour) && r.expect(":") && r.digits(2, t.minute) && r.expect(":") &&
          r.digits(2, t.second)))
        return false;
    if (r.peek() == '.') {
        r.skip();
        int first = 0;
        if (!r.digits(1, first))
            return false;
        while (r.peek() >= '0' && r.peek() <= '9')
            r.skip();
    }
    return true;
}

// "Z", or "+hh:mm" / "-hh:mm".
bool read_offset(Reader& r, DateTime& t) {
    if (r.peek() == 'Z' || r.peek() == 'z') {
        r.skip();
        return true;
    }
    // The sign is accepted but not stored; "+02:00" and "-02:00" both leave offset_hour 2 and
    // offset_minute 0.
    return r.expect("+-") && r.digits(2, t.offset_hour) && r.expect(":") && r.digits(2, t.offset_minute);
}

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool leap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int days_in_month(int y, int m) {
    static const int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // `m` must be 1 to 12 to index the table; in_range checks the month before calling. February
    // 2024 gives 29.
    return m == 2 && leap(y) ? 29 : kDaysInMonth[m - 1];
}

bool in_range(const DateTime& t) {
    // The month bounds come first in the || chain, so days_in_month is reached only with a valid
    // month.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > days_in_month(t.year, t.month))
        return false;
    // A leap second (60) is allowed.
    return t.hour <= 23 && t.minute <= 59 && t.second <= 60 && t.offset_hour <= 23 && t.offset_minute <= 59;
}

}  // namespace

// The order is syntax first, then leftover text, then ranges, so a text with both a bad range and
// trailing input reports the trailing input.
Result<void> check_rfc3339(std::string_view text) {
    Reader r(text);
    DateTime t;
    if (!(read_date(r, t) && r.expect("Tt ") && read_time(r, t) && read_offset(r, t)))
        return fail(r.reason());
    if (!r.at_end())
        return fail(kTrailing);
    if (!in_range(t))
        return fail(kRange);
    return {};
}

}  // namespace ardenfell::updater
