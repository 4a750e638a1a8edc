/*
 * Reads times typed on the command line and writes times and lengths of time for people.
 * parse_history_time first tries a span back from `now`, then a date with an optional time and
 * zone offset, read field by field with number_at and take. It converts the date as UTC and then
 * applies the offset when one is given, and as local time otherwise. Both paths reject dates that
 * the conversion moves to another day. history_time_text and history_span_text go the other way,
 * from milliseconds to text.
 */
#include "history/history_time.h"

#include <cstdio>
#include <ctime>

#include "platform/local_time.h"

namespace velmora {
namespace {

// Reads exactly `digits` decimal digits at `at`.
std::optional<int> number_at(std::string_view text, size_t& at, size_t digits) {
    // On failure `at` is left where it was; it moves only after all the digits have been read.
    if (at + digits > text.size()) return std::nullopt;
    int value = 0;
    for (size_t i = 0; i < digits; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    at += digits;
    return value;
}

// Consumes one character, and only when it is `c`.
bool take(std::string_view text, size_t& at, char c) {
    if (at < text.size() && text[at] == c) {
        ++at;
        return true;
    }
    return false;
}

std::optional<HistoryTime> span_back(std::string_view text, HistoryTime now) {
    // At least one digit before the unit, and at most nine: 999999999 weeks is about 6e17 ms,
    // which still fits in HistoryTime.
    if (text.size() < 2 || text.size() > 10) return std::nullopt;
    HistoryTime unit = 0;
    switch (text.back()) {
        case 's':
            unit = 1000;
            break;
        case 'm':
            unit = kHistoryMinute;
            break;
        case 'h':
            unit = kHistoryHour;
            break;
        case 'd':
            unit = kHistoryDay;
            break;
        case 'w':
            unit = 7 * kHistoryDay;
            break;
        default:
            return std::nullopt;
    }
    HistoryTime count = 0;
    for (char c : text.substr(0, text.size() - 1)) {
        if (c < '0' || c > '9') return std::nullopt;
        count = count * 10 + (c - '0');
    }
    // "90m" is 90 * 60000 = 5400000 ms before `now`.
    return now - count * unit;
}

}  // namespace

std::optional<HistoryTime> parse_history_time(std::string_view text, HistoryTime now) {
    if (auto back = span_back(text, now)) return back;
    size_t at = 0;
    const auto year = number_at(text, at, 4);
    if (!year || !take(text, at, '-')) return std::nullopt;
    const auto month = number_at(text, at, 2);
    if (!month || !take(text, at, '-')) return std::nullopt;
    const auto day = number_at(text, at, 2);
    if (!day) return std::nullopt;
    int hour = 0, minute = 0, second = 0;
    // The time is optional and is separated by 'T' or a space; without it the moment is midnight.
    if (take(text, at, 'T') || take(text, at, ' ')) {
        const auto h = number_at(text, at, 2);
        if (!h || !take(text, at, ':')) return std::nullopt;
        const auto m = number_at(text, at, 2);
        if (!m) return std::nullopt;
        hour = *h;
        minute = *m;
        if (take(text, at, ':')) {
            const auto s = number_at(text, at, 2);
            if (!s) return std::nullopt;
            second = *s;
        }
    }
    std::optional<int> offset_minutes;  // none: local time
    if (take(text, at, 'Z')) {
        offset_minutes = 0;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const int sign = text[at++] == '-' ? -1 : 1;
        const auto h = number_at(text, at, 2);
        if (!h || *h > 23) return std::nullopt;
        int m = 0;
        const bool colon = take(text, at, ':');
        // Minutes are required after a colon or when any text follows the hours, so "+08:" and
        // "+08x" fail.
        if (colon || at < text.size()) {
            const auto mm = number_at(text, at, 2);
            if (!mm || *mm > 59) return std::nullopt;
            m = *mm;
        }
        offset_minutes = sign * (*h * 60 + m);
    }
    // Any text left over means the whole text is rejected.
    if (at != text.size()) return std::nullopt;
    // Only coarse ranges are checked here; a day past the end of its month is caught after the
    // conversion.
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || hour > 23 || minute > 59 ||
        second > 59)
        return std::nullopt;

    std::tm fields{};
    fields.tm_year = *year - 1900;
    fields.tm_mon = *month - 1;
    fields.tm_mday = *day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    std::time_t seconds = 0;
    if (offset_minutes) {
        std::tm utc = fields;
        // The fields are converted as UTC and the offset is then taken off, so 08:30+08:00 becomes
        // 00:30 UTC.
        seconds = utc_seconds_of(utc);
        seconds -= static_cast<std::time_t>(*offset_minutes) * 60;
        // 31 February and the like come back as another day.
        if (utc.tm_mday != *day || utc.tm_mon != *month - 1) return std::nullopt;
    } else {
        std::tm local = fields;
        // A DST flag of -1 lets mktime decide whether summer time applies. mktime also normalises
        // the fields, so the same day and month check catches days that do not exist.
        local.tm_isdst = -1;
        seconds = std::mktime(&local);
        if (seconds == -1 || local.tm_mday != *day || local.tm_mon != *month - 1)
            return std::nullopt;
    }
    // Seconds to milliseconds.
    return static_cast<HistoryTime>(seconds) * 1000;
}

std::string history_time_text(HistoryTime time) {
    // Whole seconds, rounded down also before 1970.
    HistoryTime whole = time / 1000;
    // Division truncates toward zero: -1500 ms gives -1 with a remainder of -500, so `whole`
    // becomes -2, which is 23:59:58 on the last day of 1969 UTC.
    if (time % 1000 < 0) --whole;
    const auto seconds = static_cast<std::time_t>(whole);
    std::tm local{};
    // When the platform cannot convert the time, the result is the empty string.
    if (!local_time_of(seconds, local)) return {};
    char text[40];
    if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local) == 0) return {};
    // Offsets are within a day; the bound keeps the text short whatever
    // the C library says.
    const int offset = static_cast<int>(local_offset_seconds(seconds) / 60 % (24 * 60));
    const int size = offset < 0 ? -offset : offset;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', size / 60, size % 60);
    return std::string(text) + zone;
}

std::string history_span_text(HistoryTime span) {
    // Negative spans show as "0s".
    if (span < 0) span = 0;
    const HistoryTime total = span / 1000;
    // For example, 3930000 ms is 3930 s: 0 days, 1 hour, 5 minutes and 30 seconds, which prints
    // "1h 05m".
    const HistoryTime days = total / 86400, hours = total / 3600 % 24, minutes = total / 60 % 60,
                      seconds = total % 60;
    char text[48];
    // The largest nonzero unit decides the format. The second unit is padded to two digits, except
    // hours after days.
    if (days > 0)
        std::snprintf(text, sizeof text, "%lldd %lldh", static_cast<long long>(days),
                      static_cast<long long>(hours));
    else if (hours > 0)
        std::snprintf(text, sizeof text, "%lldh %02lldm", static_cast<long long>(hours),
                      static_cast<long long>(minutes));
    else if (minutes > 0)
        std::snprintf(text, sizeof text, "%lldm %02llds", static_cast<long long>(minutes),
                      static_cast<long long>(seconds));
    else
        std::snprintf(text, sizeof text, "%llds", static_cast<long long>(seconds));
    return text;
}

}  // namespace velmora
