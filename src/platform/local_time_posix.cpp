#include "platform/local_time.h"

namespace velmora {

bool local_time_of(std::time_t seconds, std::tm& local) {
    return ::localtime_r(&seconds, &local) != nullptr;
}

long local_offset_seconds(std::time_t seconds) {
    std::tm local{};
    if (!::localtime_r(&seconds, &local)) return 0;
    return local.tm_gmtoff;
}

std::time_t utc_seconds_of(std::tm& fields) {
    return ::timegm(&fields);
}

std::optional<std::time_t> local_seconds_of(std::tm& fields) {
    const std::time_t seconds = std::mktime(&fields);
    // -1 is also a valid instant, but mktime gives it for failure as well.
    if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
    return seconds;
}

}  // namespace velmora
