/*
 * These tests check how age_text and age_label_text turn the distance between a refresh time and
 * the current time into GBK text of days, hours, minutes and seconds. They cover which units
 * appear, which order the two times come in, fractions of a second, and the never-refreshed case.
 * For that last case the distance counts from the local zero date, under a fixed time zone. The
 * AgeTextZone fixture sets TZ for those tests and restores it afterwards. The last test checks the
 * widest clock range.
 */
#include "windows/age_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "data/program_text.h"
#include "support/environment.h"

namespace velmora {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

// Fixed instant that every distance is measured from, so results do not depend on the real clock.
const system_clock::time_point kBase = system_clock::from_time_t(1'700'000'000);

// age_text returns GBK bytes, so each UTF-8 literal in the tests is converted before comparing.
std::string gbk(const char* utf8) {
    return gbk_from_utf8(utf8);
}

TEST(AgeText, PartsOfTheDistance) {
    struct Case {
        long long seconds;
        const char* text;  // UTF-8
    };
    // Units whose value is zero are left out, not printed as 0. For example, 3605 s is 1 hour and
    // 5 seconds, and its zero minutes disappear. A zero distance gives an empty string.
    const Case cases[] = {
        {0, ""},
        {1, "1秒"},
        {59, "59秒"},
        {60, "1分"},
        {61, "1分1秒"},
        {3600, "1时"},
        {3725, "1时2分5秒"},
        {3605, "1时5秒"},
        {86399, "23时59分59秒"},
        {86400, "1天"},
        {86460, "1天1分"},
        {90061, "1天1时1分1秒"},
        {400LL * 86400 + 7, "400天7秒"},
    };
    for (const Case& c : cases) {
        const auto later = kBase + seconds(c.seconds);
        // The first argument is the current time and the second is the last refresh.
        EXPECT_EQ(age_text(later, kBase), gbk(c.text)) << c.seconds;
        // A refresh time later than the clock (clock set back): same distance.
        EXPECT_EQ(age_text(kBase, later), gbk(c.text)) << "reversed " << c.seconds;
    }
}

TEST(AgeText, LabelEndsWithTheSuffix) {
    // With no distance the label is only the suffix.
    EXPECT_EQ(age_label_text(kBase, kBase), gbk("前更新"));
    EXPECT_EQ(age_label_text(kBase + seconds(59), kBase), gbk("59秒前更新"));
    EXPECT_EQ(age_label_text(kBase + seconds(86400), kBase), gbk("1天前更新"));
    EXPECT_EQ(age_label_text(kBase, kBase + seconds(3725)), gbk("1时2分5秒前更新"));
}

TEST(AgeText, FractionsOfASecondTruncateWithTheGuard) {
    struct Case {
        long long last_ns;  // after kBase
        long long now_ns;
        const char* text;
    };
    // The guard is 1/172800 s, about 5787 ns. A distance of 999'994'213 ns is within it of a whole
    // second, so it counts as 1 s. Adding the guard to 59.999999999 s reaches 60 s, so the result
    // becomes 1 minute instead of 59 seconds.
    const Case cases[] = {
        {0, 500'000'000, ""},     // half a second is not a second
        {0, 999'994'212, ""},     // just outside the 1/172800 s guard
        {0, 999'994'213, "1秒"},  // inside it
        {0, 1'500'000'000, "1秒"},
        {0, 59'999'999'999, "1分"},        // guard carries into the minutes
        {700'000'000, 1'200'000'000, ""},  // across a second boundary
        {700'000'000, 2'100'000'000, "1秒"},
        {1'500'000'000, 0, "1秒"},  // reversed
        {1'000'000'000, 0, "1秒"},
        {999'994'213, 0, "1秒"},
        {999'994'212, 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(age_text(kBase + nanoseconds(c.now_ns), kBase + nanoseconds(c.last_ns)),
                  gbk(c.text))
            << c.last_ns << " -> " << c.now_ns;
    }
}

// Runs with a fixed POSIX time zone and puts the previous one back.
class AgeTextZone : public ::testing::Test {
  protected:
    void SetUp() override {
        // The std::optional member tells an unset TZ apart from an empty one, so TearDown can
        // restore either.
        const char* previous = std::getenv("TZ");
        if (previous != nullptr) previous_ = previous;
    }
    void TearDown() override {
        if (previous_) {
            velmora::testing::set_environment("TZ", previous_->c_str());
        } else {
            velmora::testing::unset_environment("TZ");
        }
        // The C library keeps the zone it last read, so it must reread TZ after each change.
        velmora::testing::reread_time_zone();
    }
    static void use_zone(const char* zone) {
        velmora::testing::set_environment("TZ", zone);
        // POSIX zone strings put a minus sign on zones east of UTC.
        velmora::testing::reread_time_zone();
    }

  private:
    std::optional<std::string> previous_;
};

// 1899-12-30 00:00:00 UTC in seconds since 1970.
constexpr long long kZeroDateUtc = -2'209'161'600;

TEST_F(AgeTextZone, NeverRefreshedCountsFromTheZeroDateInLocalTime) {
    use_zone("UTC0");
    // In UTC the zero date is exactly 1899-12-30 midnight.
    EXPECT_EQ(zero_date_time(), system_clock::time_point(seconds(kZeroDateUtc)));
    EXPECT_EQ(age_text(system_clock::time_point(seconds(kZeroDateUtc + 90061)), std::nullopt),
              gbk("1天1时1分1秒"));
    // 2024-01-01 00:00:00: a distance of about 3.9e9 seconds.
    EXPECT_EQ(age_label_text(system_clock::from_time_t(1'704'067'200), std::nullopt),
              gbk("45292天前更新"));

    // Eight hours east of UTC, local midnight comes eight hours earlier.
    use_zone("CST-8");
    const long long local_zero = kZeroDateUtc - 8 * 3600;
    // For CST-8 the local midnight falls at kZeroDateUtc - 28800 s in UTC.
    EXPECT_EQ(zero_date_time(), system_clock::time_point(seconds(local_zero)));
    EXPECT_EQ(age_text(system_clock::time_point(seconds(local_zero + 3725)), std::nullopt),
              gbk("1时2分5秒"));
    // The starting point is 8 hours earlier than in UTC, so the same instant is 45292 days plus 8
    // hours away.
    EXPECT_EQ(age_text(system_clock::from_time_t(1'704'067'200), std::nullopt), gbk("45292天8时"));
}

TEST(AgeText, ExtremeInstantsDoNotOverflow) {
    // The expected text assumes a signed 64-bit nanosecond range.
    if (system_clock::duration(1) != nanoseconds(1)) GTEST_SKIP() << "clock is not in nanoseconds";
    const auto earliest = system_clock::time_point(system_clock::duration::min());
    const auto latest = system_clock::time_point(system_clock::duration::max());
    // 2^64 - 1 nanoseconds = 18446744073.7 seconds.
    EXPECT_EQ(age_text(latest, earliest), gbk("213503天23时34分33秒"));
    EXPECT_EQ(age_text(earliest, latest), gbk("213503天23时34分33秒"));
}

}  // namespace
}  // namespace velmora
