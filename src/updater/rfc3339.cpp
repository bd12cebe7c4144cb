#include "updater/rfc3339.hpp"

namespace ardenfell::updater {
namespace {

const char* const kShort = "premature end of input";
const char* const kInvalid = "input contains invalid characters";
const char* const kRange = "input is out of range";
const char* const kTrailing = "trailing input";

class Reader {
  public:
    explicit Reader(std::string_view s) : s_(s) {}

    // Reads exactly `n` digits.
    Result<int> digits(int n) {
        int value = 0;
        for (int i = 0; i < n; ++i) {
            if (pos_ >= s_.size())
                return fail(kShort);
            const char c = s_[pos_];
            if (c < '0' || c > '9')
                return fail(kInvalid);
            value = value * 10 + (c - '0');
            ++pos_;
        }
        return value;
    }

    Result<void> expect(std::string_view accepted) {
        if (pos_ >= s_.size())
            return fail(kShort);
        if (accepted.find(s_[pos_]) == std::string_view::npos)
            return fail(kInvalid);
        ++pos_;
        return {};
    }

    bool at_end() const { return pos_ >= s_.size(); }
    char peek() const { return at_end() ? '\0' : s_[pos_]; }
    void skip() { ++pos_; }

  private:
    std::string_view s_;
    std::size_t pos_ = 0;
};

bool leap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int days_in_month(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : days[m - 1];
}

#define TRY_INT(var, expr)      \
    auto var##_r = (expr);      \
    if (!var##_r)               \
        return var##_r.error(); \
    const int var = *var##_r  // NOLINT(bugprone-macro-parentheses): var is the name being declared

#define TRY(expr)              \
    if (auto r_ = (expr); !r_) \
    return r_.error()

}  // namespace

Result<void> check_rfc3339(std::string_view text) {
    Reader r(text);
    TRY_INT(year, r.digits(4));
    TRY(r.expect("-"));
    TRY_INT(month, r.digits(2));
    TRY(r.expect("-"));
    TRY_INT(day, r.digits(2));
    TRY(r.expect("Tt "));
    TRY_INT(hour, r.digits(2));
    TRY(r.expect(":"));
    TRY_INT(minute, r.digits(2));
    TRY(r.expect(":"));
    TRY_INT(second, r.digits(2));
    if (r.peek() == '.') {
        r.skip();
        TRY(r.digits(1));
        while (r.peek() >= '0' && r.peek() <= '9')
            r.skip();
    }
    if (r.at_end())
        return fail(kShort);
    int off_hour = 0, off_minute = 0;
    if (r.peek() == 'Z' || r.peek() == 'z') {
        r.skip();
    } else {
        TRY(r.expect("+-"));
        TRY_INT(oh, r.digits(2));
        TRY(r.expect(":"));
        TRY_INT(om, r.digits(2));
        off_hour = oh;
        off_minute = om;
    }
    if (!r.at_end())
        return fail(kTrailing);

    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month))
        return fail(kRange);
    // A leap second (60) is allowed.
    if (hour > 23 || minute > 59 || second > 60 || off_hour > 23 || off_minute > 59)
        return fail(kRange);
    return {};
}

}  // namespace ardenfell::updater
