#include "base/util/timestamp.h"

#include <time.h>

#include <cstring>

#include "base/internal_log.h"

namespace base {
namespace util {

namespace {

const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

class DateReader {
public:
    explicit DateReader(const std::string& text) : _text(text) {}

    bool name(const char* const* names, int count, int& index) {
        if (_pos + 3 > _text.size()) return false;
        for (int i = 0; i < count; ++i) {
            if (_text.compare(_pos, 3, names[i]) == 0) {
                index = i;
                _pos += 3;
                return true;
            }
        }
        return false;
    }
    bool number(int min_digits, int max_digits, int& value) {
        int digits = 0;
        value = 0;
        while (_pos < _text.size() && digits < max_digits && _text[_pos] >= '0' && _text[_pos] <= '9') {
            value = value * 10 + (_text[_pos++] - '0');
            ++digits;
        }
        return digits >= min_digits;
    }
    bool literal(const char* expected) {
        const size_t len = std::strlen(expected);
        if (_text.compare(_pos, len, expected) != 0) return false;
        _pos += len;
        return true;
    }
    bool at_end() const { return _pos == _text.size(); }

private:
    const std::string& _text;
    size_t _pos = 0;
};

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    static const int kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 1 && is_leap(year) ? 29 : kDaysIn[month];
}

// Days from 1970-01-01 to the civil date (month 1-12).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

int64_t get_timestamp(const std::string& http_date) {
    if (http_date.empty()) {
        return 0;
    }
    DateReader in(http_date);
    int weekday = 0, day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    const bool read = in.name(kDays, 7, weekday) && in.literal(", ") && in.number(1, 2, day) &&
                      in.literal(" ") && in.name(kMonths, 12, month) && in.literal(" ") &&
                      in.number(4, 4, year) && in.literal(" ") && in.number(2, 2, hour) &&
                      in.literal(":") && in.number(2, 2, minute) && in.literal(":") &&
                      in.number(2, 2, second) && in.literal(" GMT") && in.at_end();
    if (!read || year < 1400 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
        minute > 59 || second > 59) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_timestamp failed!");
        return -1;
    }
    const int64_t days = days_from_civil(year, static_cast<unsigned>(month + 1), static_cast<unsigned>(day));
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

int64_t get_timestamp() {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_timestamp error, msg:%s", "clock unavailable");
        return 0;
    }
    struct tm local {};
    if (!localtime_r(&now.tv_sec, &local)) {
        internal_log(LOG_ERROR, BASE_LOG_TAGS, "get_timestamp error, msg:%s", "localtime failed");
        return 0;
    }
    return (static_cast<int64_t>(local.tm_hour) * 3600 + local.tm_min * 60 + (local.tm_sec > 59 ? 59 : local.tm_sec)) * 1000 +
           now.tv_nsec / 1000000;
}

}  // namespace util
}  // namespace base
