#include "updates/rfc3339.hpp"

#include "core/ascii.hpp"

namespace parvel::updates {
namespace {

// Reads exactly `n` digits at `pos`; -1 when they are not all there.
int digits(std::string_view text, std::size_t& pos, std::size_t n) {
    if (text.size() - pos < n) {
        return -1;
    }
    int value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        char c = text[pos + i];
        if (!ascii::is_digit(c)) {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    pos += n;
    return value;
}

bool take(std::string_view text, std::size_t& pos, char c) {
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

bool take_nocase(std::string_view text, std::size_t& pos, char lower) {
    return take(text, pos, lower) || take(text, pos, static_cast<char>(lower - 'a' + 'A'));
}

int days_in_month(int year, int month) {
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

} // namespace

bool is_rfc3339_date_time(std::string_view text) {
    std::size_t pos = 0;
    int year = digits(text, pos, 4);
    if (year < 0 || !take(text, pos, '-')) {
        return false;
    }
    int month = digits(text, pos, 2);
    if (month < 1 || month > 12 || !take(text, pos, '-')) {
        return false;
    }
    int day = digits(text, pos, 2);
    if (day < 1 || day > days_in_month(year, month)) {
        return false;
    }
    if (!take_nocase(text, pos, 't')) {
        return false;
    }
    int hour = digits(text, pos, 2);
    if (hour < 0 || hour > 23 || !take(text, pos, ':')) {
        return false;
    }
    int minute = digits(text, pos, 2);
    if (minute < 0 || minute > 59 || !take(text, pos, ':')) {
        return false;
    }
    int second = digits(text, pos, 2);
    if (second < 0 || second > 60) {
        return false;
    }
    if (take(text, pos, '.')) {
        std::size_t start = pos;
        while (pos < text.size() && ascii::is_digit(text[pos])) {
            ++pos;
        }
        if (pos == start) {
            return false;
        }
    }
    int offset = 0; // minutes east of UTC
    if (!take_nocase(text, pos, 'z')) {
        int sign = take(text, pos, '+') ? 1 : take(text, pos, '-') ? -1 : 0;
        if (sign == 0) {
            return false;
        }
        int off_hour = digits(text, pos, 2);
        if (off_hour < 0 || off_hour > 23 || !take(text, pos, ':')) {
            return false;
        }
        int off_minute = digits(text, pos, 2);
        if (off_minute < 0 || off_minute > 59) {
            return false;
        }
        offset = sign * (off_hour * 60 + off_minute);
    }
    if (pos != text.size()) {
        return false;
    }
    if (second == 60) {
        int utc_minutes = ((hour * 60 + minute - offset) % 1440 + 1440) % 1440;
        if (utc_minutes != 23 * 60 + 59) {
            return false;
        }
    }
    return true;
}

} // namespace parvel::updates
