#include "platform/local_time.h"

#include <cstdint>

namespace velmora {
namespace {

// The C library of Windows knows no instant before 1970: calendar dates are
// counted here, and times before 1970 take the offset the zone has at 1970.

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t year_of_era = year - era * 400;
    const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

// The calendar fields (UTC) of seconds since 1970.
void civil_from_seconds(std::int64_t seconds, std::tm& fields) {
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t day_of_era = z - era * 146097;
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t mp = (5 * day_of_year + 2) / 153;
    const std::int64_t day = day_of_year - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    fields = std::tm{};
    fields.tm_year = static_cast<int>(year - 1900);
    fields.tm_mon = static_cast<int>(month - 1);
    fields.tm_mday = static_cast<int>(day);
    fields.tm_hour = static_cast<int>(rest / 3600);
    fields.tm_min = static_cast<int>(rest / 60 % 60);
    fields.tm_sec = static_cast<int>(rest % 60);
    fields.tm_wday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    fields.tm_yday = static_cast<int>(days - days_from_civil(year, 1, 1));
}

std::int64_t seconds_of_fields(const std::tm& fields) {
    // Months outside 0..11 carry into the year, as timegm does.
    std::int64_t year = std::int64_t(fields.tm_year) + 1900 + fields.tm_mon / 12;
    std::int64_t month = fields.tm_mon % 12;
    if (month < 0) {
        month += 12;
        --year;
    }
    const std::int64_t days = days_from_civil(year, month + 1, 1) + fields.tm_mday - 1;
    return days * 86400 + std::int64_t(fields.tm_hour) * 3600 + std::int64_t(fields.tm_min) * 60 +
           fields.tm_sec;
}

}  // namespace

long local_offset_seconds(std::time_t seconds) {
    const std::time_t known = seconds < 0 ? 0 : seconds;
    std::tm local{};
    if (localtime_s(&local, &known) != 0) return 0;
    return static_cast<long>(seconds_of_fields(local) - known);
}

bool local_time_of(std::time_t seconds, std::tm& local) {
    if (seconds >= 0) return localtime_s(&local, &seconds) == 0;
    civil_from_seconds(std::int64_t(seconds) + local_offset_seconds(seconds), local);
    return true;
}

std::time_t utc_seconds_of(std::tm& fields) {
    const std::int64_t seconds = seconds_of_fields(fields);
    civil_from_seconds(seconds, fields);
    return static_cast<std::time_t>(seconds);
}

std::optional<std::time_t> local_seconds_of(std::tm& fields) {
    std::tm copy = fields;
    const std::time_t seconds = std::mktime(&copy);
    if (seconds != static_cast<std::time_t>(-1)) {
        fields = copy;
        return seconds;
    }
    const std::int64_t as_utc = seconds_of_fields(fields);
    if (as_utc >= 0) return std::nullopt;
    const std::int64_t result = as_utc - local_offset_seconds(-1);
    civil_from_seconds(as_utc, fields);
    return static_cast<std::time_t>(result);
}

}  // namespace velmora
