#include "windows/age_text.h"

#include <cstdint>
#include <ctime>
#include <utility>

#include "data/program_text.h"
#include "platform/local_time.h"

namespace velmora {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

// Clock ticks per second; the clock counts in fractions of a second.
using Ticks = system_clock::duration;
static_assert(Ticks::period::num == 1 && Ticks::period::den >= 1);
constexpr std::int64_t kTicksPerSecond = Ticks::period::den;
// The guard is 1/172800 second: a fraction f of a second rounds up to the next
// whole second when f + 1/172800 >= 1, i.e. f * 172800 >= 172799.
constexpr std::int64_t kGuardDenominator = 172800;

// Whole seconds and the ticks after them, split by division so that neither
// the split nor the distance between two representable instants overflows.
struct SplitTime {
    std::int64_t whole;
    std::int64_t ticks;  // 0 <= ticks < kTicksPerSecond
};

SplitTime split(system_clock::time_point t) {
    const std::int64_t count = t.time_since_epoch().count();
    SplitTime result{count / kTicksPerSecond, count % kTicksPerSecond};
    if (result.ticks < 0) {
        result.ticks += kTicksPerSecond;
        --result.whole;
    }
    return result;
}

// The absolute distance in whole seconds. Taking the absolute value before
// truncating keeps a clock that was set back from losing a second: the
// distance is the same whichever of the two instants is later.
std::int64_t distance_seconds(system_clock::time_point a, system_clock::time_point b) {
    SplitTime later = split(a);
    SplitTime earlier = split(b);
    if (later.whole < earlier.whole ||
        (later.whole == earlier.whole && later.ticks < earlier.ticks)) {
        std::swap(later, earlier);
    }
    std::int64_t whole = later.whole - earlier.whole;
    std::int64_t ticks = later.ticks - earlier.ticks;
    if (ticks < 0) {
        ticks += kTicksPerSecond;
        --whole;
    }
    if (ticks * kGuardDenominator >= (kGuardDenominator - 1) * kTicksPerSecond) ++whole;
    return whole;
}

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

}  // namespace

system_clock::time_point zero_date_time() {
    std::tm local{};
    local.tm_year = -1;  // 1899
    local.tm_mon = 11;   // December
    local.tm_mday = 30;
    local.tm_isdst = -1;
    if (const std::optional<std::time_t> converted = local_seconds_of(local)) {
        return system_clock::from_time_t(*converted);
    }
    return system_clock::time_point(seconds(days_from_civil(1899, 12, 30) * 86400));
}

std::string age_text(system_clock::time_point now,
                     std::optional<system_clock::time_point> last_refresh) {
    const std::int64_t s = distance_seconds(now, last_refresh.value_or(zero_date_time()));
    const std::int64_t r1 = s % 86400;
    const std::int64_t r2 = r1 % 3600;
    const std::int64_t sec = r2 % 60;
    const std::int64_t days = (s - r1) / 86400;
    const std::int64_t hours = (r1 - r2) / 3600;
    const std::int64_t minutes = (r2 - sec) / 60;

    std::string text;
    if (days != 0) text += std::to_string(days) + VELMORA_GBK("天");
    if (hours != 0) text += std::to_string(hours) + VELMORA_GBK("时");
    if (minutes != 0) text += std::to_string(minutes) + VELMORA_GBK("分");
    if (sec != 0) text += std::to_string(sec) + VELMORA_GBK("秒");
    return text;
}

std::string age_label_text(system_clock::time_point now,
                           std::optional<system_clock::time_point> last_refresh) {
    return age_text(now, last_refresh) + VELMORA_GBK("前更新");
}

}  // namespace velmora
