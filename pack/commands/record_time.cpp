// Record time stamps. An MS-DOS time carries no time zone, so a reproducible one must not go
// through the local zone: --mtime's calendar forms are recorded as written, and moments given
// in seconds (@SECONDS, SOURCE_DATE_EPOCH) are turned into UTC.
#include "pack/commands/record_time.h"

#include "pack/base/cli_error.h"

#include <cstdio>

namespace {

std::optional<std::time_t> Seconds(const std::string& text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::time_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

uint32_t UtcDosTime(std::time_t moment) {
    struct tm utc {};
    if (gmtime_r(&moment, &utc) == nullptr) return DosDateTimeOfCalendar(tm{});
    return DosDateTimeOfCalendar(utc);
}

bool IsLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

} // namespace

uint32_t DosDateTimeOfCalendar(const std::tm& calendar) {
    if (calendar.tm_year < 80) return (1u << 5 | 1u) << 16; // 1 January 1980, 00:00:00
    if (calendar.tm_year > 207)
        return (127u << 9 | 12u << 5 | 31u) << 16 | (23u << 11 | 59u << 5 | 29u);
    const uint32_t date = static_cast<uint32_t>((calendar.tm_year - 80) << 9 |
                                                (calendar.tm_mon + 1) << 5 | calendar.tm_mday);
    const uint32_t time =
        static_cast<uint32_t>(calendar.tm_hour << 11 | calendar.tm_min << 5 | calendar.tm_sec / 2);
    return date << 16 | time;
}

std::optional<uint32_t> ParseMtime(const std::string& text) {
    if (!text.empty() && text[0] == '@') {
        const std::optional<std::time_t> seconds = Seconds(text.substr(1));
        if (!seconds) return std::nullopt;
        struct tm utc {};
        if (gmtime_r(&*seconds, &utc) == nullptr || utc.tm_year < 80 || utc.tm_year > 207)
            return std::nullopt;
        return DosDateTimeOfCalendar(utc);
    }
    int year, month, day, hour = 0, minute = 0, second = 0, used = 0;
    char separator = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &used) != 3 || used != 10)
        return std::nullopt;
    if (text.size() > 10) {
        int more = 0;
        const std::string rest = text.substr(10);
        if (std::sscanf(rest.c_str(), "%c%2d:%2d%n", &separator, &hour, &minute, &more) != 3 ||
            more != 6 || (separator != ' ' && separator != 'T'))
            return std::nullopt;
        if (rest.size() > 6) {
            int tail = 0;
            if (std::sscanf(rest.c_str() + 6, ":%2d%n", &second, &tail) != 1 || tail != 3 ||
                rest.size() != 9)
                return std::nullopt;
        }
    }
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1980 || year > 2107 || month < 1 || month > 12 || day < 1 ||
        day > days[month - 1] + (month == 2 && IsLeap(year)) || hour > 23 || minute > 59 ||
        second > 59)
        return std::nullopt;
    std::tm calendar{};
    calendar.tm_year = year - 1900;
    calendar.tm_mon = month - 1;
    calendar.tm_mday = day;
    calendar.tm_hour = hour;
    calendar.tm_min = minute;
    calendar.tm_sec = second;
    return DosDateTimeOfCalendar(calendar);
}

RecordTimes RecordTimesFrom(const std::string& mtime, const char* sourceDateEpoch) {
    RecordTimes times;
    if (!mtime.empty()) {
        times.fixed = ParseMtime(mtime);
        if (!times.fixed)
            throw CliError("--mtime '" + mtime +
                           "' is no time: give YYYY-MM-DD, YYYY-MM-DD HH:MM[:SS] (or "
                           "YYYY-MM-DDTHH:MM[:SS]) between 1980 and 2107, or @SECONDS since 1970 "
                           "(UTC)");
        return times;
    }
    if (sourceDateEpoch != nullptr && *sourceDateEpoch != 0) {
        times.clamp = Seconds(sourceDateEpoch);
        if (!times.clamp)
            throw CliError("SOURCE_DATE_EPOCH '" + std::string(sourceDateEpoch) +
                           "' is not a whole number of seconds since 1970");
    }
    return times;
}

uint32_t RecordTime(const RecordTimes& times, std::time_t fileTime) {
    if (times.fixed) return *times.fixed;
    if (times.clamp) return UtcDosTime(std::min(fileTime, *times.clamp));
    struct tm local {};
    if (localtime_r(&fileTime, &local) == nullptr) return DosDateTimeOfCalendar(tm{});
    return DosDateTimeOfCalendar(local);
}
