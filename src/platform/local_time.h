// The C library's time zone calls, which differ between platforms.
#pragma once

#include <ctime>
#include <optional>

namespace velmora {

// The local calendar time of `seconds`; false when there is none.
bool local_time_of(std::time_t seconds, std::tm& local);

// How far the local wall clock is ahead of UTC at `seconds`, in seconds
// (daylight saving included); 0 when unknown.
long local_offset_seconds(std::time_t seconds);

// `fields` read as UTC (timegm): seconds since 1970, and `fields` normalised
// (31 February comes back as a day of March).
std::time_t utc_seconds_of(std::tm& fields);

// `fields` read as local time (mktime, with tm_isdst as given) and
// normalised; nothing when the instant cannot be found.
std::optional<std::time_t> local_seconds_of(std::tm& fields);

}  // namespace velmora
