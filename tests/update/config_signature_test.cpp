#include "update/config_signature.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "support/environment.h"

namespace velmora {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

system_clock::time_point at_ms(long long unix_ms) {
    return system_clock::time_point(milliseconds(unix_ms));
}

// Runs the body with the process time zone set to `tz`, then restores it.
class TimeZone {
  public:
    explicit TimeZone(const char* tz) {
        const char* old = std::getenv("TZ");
        had_old_ = old != nullptr;
        if (had_old_) old_ = old;
        velmora::testing::set_environment("TZ", tz);
        velmora::testing::reread_time_zone();
    }
    ~TimeZone() {
        if (had_old_)
            velmora::testing::set_environment("TZ", old_);
        else
            velmora::testing::unset_environment("TZ");
        velmora::testing::reread_time_zone();
    }

  private:
    bool had_old_ = false;
    std::string old_;
};

TEST(TimeStamp, SecondsFromTheLocalEpochAndThreeDigitMilliseconds) {
    struct Case {
        const char* tz;
        long long unix_ms;
        const char* expected;
    } cases[] = {
        // At UTC+8 the seconds are Unix time.
        {"CST-8", 1700000000123LL, "1700000000123"},
        {"CST-8", 1700000000007LL, "1700000000007"},
        {"CST-8", 1700000000000LL, "1700000000000"},
        // At UTC the local epoch lies eight hours after the Unix epoch.
        {"UTC0", 1700000000999LL, "1699971200999"},
        // West of UTC the local reading is earlier still.
        {"EST5", 1700000000050LL, "1699953200050"},
        // Before the local epoch the count does not go negative.
        {"UTC0", 1000LL, "0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        TimeZone zone(c.tz);
        EXPECT_EQ(time_stamp_at(at_ms(c.unix_ms)), c.expected);
    }
}

TEST(TimeStamp, ReadsTheSettableClock) {
    TimeZone zone("CST-8");
    set_time_stamp_clock([] { return at_ms(1765500000042LL); });
    EXPECT_EQ(make_time_stamp(), "1765500000042");
    set_time_stamp_clock({});
    const std::string live = make_time_stamp();
    EXPECT_EQ(live.size(), 13u);
    EXPECT_NE(live, "1765500000042");
}

TEST(Signature, FixedStampGivesTheKnownCipherText) {
    // `openssl enc -aes-128-cbc` of the salt and the stamp, key text plus two
    // zero bytes, zero vector, in Base64.
    EXPECT_EQ(signature_for("1700000000123"), "7QOwBrRFnzTC0JEfZfQjZsjsjV9S9PhkJGzeY5wY9OY=");
}

TEST(Signature, SameMillisecondSameSignatureNextMillisecondDiffers) {
    TimeZone zone("CST-8");
    long long now_ms = 1765500000042LL;
    set_time_stamp_clock([&now_ms] { return at_ms(now_ms); });
    const std::string first = make_signature();
    EXPECT_EQ(first.size(), 44u);
    EXPECT_EQ(first.back(), '=');
    EXPECT_EQ(make_signature(), first);
    now_ms += 1;
    EXPECT_NE(make_signature(), first);
    set_time_stamp_clock({});
}

}  // namespace
}  // namespace velmora
