/*
 * Tests features.ini, which holds the history switch, the history days and the alerts switch, plus
 * a [window] position. Loading falls back to a default for each unreadable value on its own.
 * Saving keeps lines it does not own, and saving the position leaves the switches as they were.
 */
#include "app/feature_settings.h"

#include <gtest/gtest.h>

#include "platform/file_io.h"
#include "support/temp_folder.h"

namespace velmora {
namespace {

using FeatureSettingsTest = TempFolderTest;

TEST_F(FeatureSettingsTest, MissingFileGivesDefaultsAndSavedValuesReadBack) {
    const auto path = folder_ / "features.ini";
    const FeatureSettings defaults = load_feature_settings(path);
    EXPECT_TRUE(defaults.history);
    EXPECT_EQ(defaults.history_days, 30);
    EXPECT_FALSE(defaults.alerts);

    // The braced values are history, history_days and alerts, in that order.
    ASSERT_TRUE(save_feature_settings(path, {false, 7, true}));
    const FeatureSettings loaded = load_feature_settings(path);
    EXPECT_FALSE(loaded.history);
    EXPECT_EQ(loaded.history_days, 7);
    EXPECT_TRUE(loaded.alerts);
}

TEST_F(FeatureSettingsTest, GarbledValuesFallBackOneByOne) {
    const auto path = folder_ / "features.ini";
    struct Case {
        const char* text;
        bool history;
        int days;
        bool alerts;
    };
    // "yes" is not a boolean, so history keeps its default. Days of 0, 99999999999 or "12x" fall
    // back to 30. A blank after "=" is accepted, section and key names match in any case, and 3650
    // days is kept. A file with no sections gives all defaults.
    const Case cases[] = {
        {"[history]\nenabled=yes\ndays=0\n[alerts]\nenabled=1\n", true, 30, true},
        {"[history]\nenabled=0\ndays=99999999999\n", false, 30, false},
        {"[history]\ndays=12x\n[alerts]\nenabled= 1\n", true, 30, true},
        {"\xff\xfe garbage without sections", true, 30, false},
        {"[HISTORY]\nDAYS=3650\n", true, 3650, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(write_file_atomically(path, c.text));
        const FeatureSettings s = load_feature_settings(path);
        EXPECT_EQ(s.history, c.history) << c.text;
        EXPECT_EQ(s.history_days, c.days) << c.text;
        EXPECT_EQ(s.alerts, c.alerts) << c.text;
    }
}

TEST_F(FeatureSettingsTest, SaveKeepsOtherLinesAndClampsDays) {
    const auto path = folder_ / "features.ini";
    ASSERT_TRUE(write_file_atomically(path, "; mine\n[other]\nk=v\n"));
    // -5 days is raised to the lower bound of 1 when saved.
    ASSERT_TRUE(save_feature_settings(path, {true, -5, false}));
    const std::string text = read_whole_file(path).value_or("");
    EXPECT_NE(text.find("; mine"), std::string::npos);
    EXPECT_NE(text.find("k=v"), std::string::npos);
    EXPECT_EQ(load_feature_settings(path).history_days, 1);
}

TEST_F(FeatureSettingsTest, TheWindowPositionKeepsTheOtherSwitches) {
    const auto path = folder_ / "features.ini";
    // With no file there is no position at all, not a zero one.
    EXPECT_FALSE(load_window_position(path));
    ASSERT_TRUE(save_feature_settings(path, {false, 7, true}));
    // A negative x and a large y are kept as given.
    ASSERT_TRUE(save_window_position(path, {-40, 1200}));
    const std::optional<WindowPosition> position = load_window_position(path);
    ASSERT_TRUE(position);
    EXPECT_EQ(position->x, -40);
    EXPECT_EQ(position->y, 1200);
    const FeatureSettings switches = load_feature_settings(path);
    EXPECT_FALSE(switches.history);
    EXPECT_EQ(switches.history_days, 7);
    EXPECT_TRUE(switches.alerts);

    // A missing y, an empty y, a non-integer x and an out-of-range y each reject the whole
    // position.
    for (const char* garbled : {"[window]\nx=10\n", "[window]\nx=10\ny=\n",
                                "[window]\nx=1e3\ny=5\n", "[window]\nx=10\ny=99999999999\n"}) {
        ASSERT_TRUE(write_file_atomically(path, garbled));
        EXPECT_FALSE(load_window_position(path)) << garbled;
    }
}

}  // namespace
}  // namespace velmora
