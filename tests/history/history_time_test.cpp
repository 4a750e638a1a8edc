// The TIME argument of the history commands and how times are shown.
#include "history/history_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "support/environment.h"

namespace velmora {
namespace {

// In the POSIX form CST-8 the sign is inverted, so local time is eight hours ahead of UTC. Each
// change is followed by reread_time_zone so the time functions pick it up.
class HistoryTimeText : public ::testing::Test {
  protected:
    // Local time is UTC+8 without summer time, whatever the machine says.
    void SetUp() override {
        const char* zone = std::getenv("TZ");
        if (zone) saved_ = zone;
        // had_ keeps an unset TZ apart from an empty one, so TearDown unsets it rather than
        // setting an empty value.
        had_ = zone != nullptr;
        velmora::testing::set_environment("TZ", "CST-8");
        velmora::testing::reread_time_zone();
    }
    void TearDown() override {
        if (had_)
            velmora::testing::set_environment("TZ", saved_);
        else
            velmora::testing::unset_environment("TZ");
        velmora::testing::reread_time_zone();
    }
    std::string saved_;
    bool had_ = false;
};

// 2026-12-01T00:00:00Z
constexpr HistoryTime kDecemberFirst = 1796083200000;

TEST_F(HistoryTimeText, ReadsIsoTimesAndSpansBack) {
    const HistoryTime now = kDecemberFirst + 12 * kHistoryHour;
    struct Case {
        const char* text;
        std::optional<HistoryTime> time;
    };
    // Spans count back from now, with 1w as seven days and 0h as now itself. A time without an
    // offset is local, so 08:00 is midnight UTC and a bare date is local midnight, eight hours
    // earlier. Signs, spaces, unknown units, an overflowing count, impossible dates, hour 24, a
    // missing minute, a one-digit offset, trailing text and a two-digit year are all refused.
    const std::vector<Case> cases = {
        {"45s", now - 45000},
        {"90m", now - 90 * kHistoryMinute},
        {"2h", now - 2 * kHistoryHour},
        {"3d", now - 3 * kHistoryDay},
        {"1w", now - 7 * kHistoryDay},
        {"0h", now},
        {"2026-12-01T00:00:00Z", kDecemberFirst},
        {"2026-12-01T08:00+08:00", kDecemberFirst},
        {"2026-12-01T08:00:00+0800", kDecemberFirst},
        {"2026-11-30T19:00-05", kDecemberFirst},
        {"2026-12-01T08:00", kDecemberFirst},  // local
        {"2026-12-01 08:00:00", kDecemberFirst},
        {"2026-12-01", kDecemberFirst - 8 * kHistoryHour},  // local midnight
        {"", std::nullopt},
        {"h", std::nullopt},
        {"2x", std::nullopt},
        {"-2h", std::nullopt},
        {"2 h", std::nullopt},
        {"12345678901h", std::nullopt},
        {"2026-02-30", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-12-01T24:00", std::nullopt},
        {"2026-12-01T08", std::nullopt},
        {"2026-12-01T08:00+8", std::nullopt},
        {"2026-12-01T08:00Z trailing", std::nullopt},
        {"26-12-01", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_history_time(c.text, now), c.time) << c.text;
}

TEST_F(HistoryTimeText, ShowsLocalTimeWithItsOffsetAndSpansInTwoUnits) {
    // Milliseconds are dropped toward the earlier time: +1500 ms shows second 01, and -500 ms
    // shows 07:59:59, the second before the epoch.
    EXPECT_EQ(history_time_text(kDecemberFirst + 1500), "2026-12-01T08:00:01+08:00");
    EXPECT_EQ(history_time_text(-500), "1970-01-01T07:59:59+08:00");
    // What is shown reads back as the same second.
    const HistoryTime time = kDecemberFirst + 3 * kHistoryDay + 12345000;
    // The text carries its own offset, so now is given as 0.
    EXPECT_EQ(parse_history_time(history_time_text(time), 0), time);

    // A span shows its two largest units and cuts the rest off without rounding, so 45999 ms is
    // 45s and 3d 4h 59m is 3d 4h. Negative spans show 0s, and minutes after hours are padded to
    // two digits.
    EXPECT_EQ(history_span_text(0), "0s");
    EXPECT_EQ(history_span_text(-5000), "0s");
    EXPECT_EQ(history_span_text(45999), "45s");
    EXPECT_EQ(history_span_text(12 * kHistoryMinute + 30000), "12m 30s");
    EXPECT_EQ(history_span_text(kHistoryHour + 5 * kHistoryMinute), "1h 05m");
    EXPECT_EQ(history_span_text(3 * kHistoryDay + 4 * kHistoryHour + 59 * kHistoryMinute), "3d 4h");
}

}  // namespace
}  // namespace velmora
