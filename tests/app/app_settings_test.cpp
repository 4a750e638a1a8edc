/*
 * Tests how AppState maps to the stored settings record and which timer periods the settings give.
 * A record taken from state is written as a "|"-separated line, and a "|" the user typed comes
 * back as the full-width bar. Applying a record clamps opacity and replaces an empty save folder
 * with the default.
 */
#include "app/app_settings.h"

#include <gtest/gtest.h>

#include <climits>

#include "data/program_text.h"

namespace velmora {
namespace {

TEST(AppSettings, DefaultsWithWeiboGiveTheKnownLine) {
    AppState state;
    reset_settings_fields(state);
    state.current_source = HotSource::weibo;
    // With default fields and Weibo selected, the line starts with source number 1.
    EXPECT_EQ(settings_record_to_text(settings_record_of(state)),
              VELMORA_GBK("1|假|0|假||255|假|假|假|请选择保存目录|10|假|真"));
}

TEST(AppSettings, TypedSeparatorsNeverShiftTheFieldsAfterThem) {
    AppState state;
    reset_settings_fields(state);
    state.current_source = HotSource::douyin;
    state.keywords = VELMORA_GBK("苹果|华为");
    state.save_folder = "/home/a|b";
    state.always_on_top = true;
    const auto read_back =
        settings_record_from_text(settings_record_to_text(settings_record_of(state)));
    ASSERT_TRUE(read_back.has_value());
    // An ASCII bar inside typed text is stored as the full-width bar, so the fields after it keep
    // their places.
    EXPECT_EQ(read_back->keywords, VELMORA_GBK("苹果｜华为"));
    EXPECT_EQ(read_back->save_folder, VELMORA_GBK("/home/a｜b"));
    EXPECT_TRUE(read_back->always_on_top);
    EXPECT_TRUE(read_back->show_in_taskbar);
    EXPECT_EQ(read_back->current_source, source_number(HotSource::douyin));
}

TEST(AppSettings, AppliedRecordFallsBackOnEmptyFolderAndAbsurdOpacity) {
    SettingsRecord record;
    record.save_folder.clear();
    record.keywords = "x";
    record.keyword_watch = true;
    // Opacity is clamped to 0..255: -5 gives 0, 128 stays 128 and 999 gives 255.
    for (const auto& [stored, applied] : {std::pair{-5, 0}, {128, 128}, {999, 255}}) {
        record.window_alpha = stored;
        AppState state;
        apply_settings_record(state, record);
        EXPECT_EQ(state.window_alpha, applied);
        EXPECT_EQ(state.save_folder, SettingsRecord::default_save_folder());
        EXPECT_EQ(state.keywords, "x");
        EXPECT_TRUE(state.keyword_watch);
    }
}

TEST(AppSettings, TimerPeriods) {
    EXPECT_EQ(refresh_period_ms(45), 45000);
    EXPECT_EQ(refresh_period_ms(0), 0);
    EXPECT_EQ(refresh_period_ms(-3), 0);
    // Seconds times 1000 saturates at INT_MAX instead of overflowing; 100000 minutes below
    // saturates the same way.
    EXPECT_EQ(refresh_period_ms(INT_MAX), INT_MAX);
    // Minutes times 60000, so 10 gives 600000; the period is 0 when auto save is off.
    EXPECT_EQ(save_period_ms(true, 10), 600000);
    EXPECT_EQ(save_period_ms(false, 10), 0);
    EXPECT_EQ(save_period_ms(true, 100000), INT_MAX);
    EXPECT_EQ(dock_period_ms(true), 10);
    EXPECT_EQ(dock_period_ms(false), 0);
}

}  // namespace
}  // namespace velmora
