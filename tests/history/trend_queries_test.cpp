// Trend answers over a recorded history: a few fills with known times on two
// lists, and what each query must say about them.
#include "history/trend_queries.h"

#include <gtest/gtest.h>

#include "data/program_text.h"
#include "support/history_fills.h"
#include "support/temp_folder.h"

namespace velmora {
namespace {

using namespace testing::topics;

const std::string& E() {
    return VELMORA_GBK("高考");
}
const std::string& X() {
    return VELMORA_GBK("苹果降价");
}

class TrendQueries : public TempFolderTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(history_.open(folder_ / "history.sqlite", HistoryOpen::create));
        // Weibo every half hour; Baidu twice in between.
        record(HotSource::weibo, t(0), {{A(), 1}, {B(), 2}, {C(), 3}});
        record(HotSource::baidu, t(10), {{A(), 4}, {X(), 1}});
        record(HotSource::weibo, t(30), {{A(), 2}, {C(), 1}, {D(), 3}});
        record(HotSource::baidu, t(40), {{X(), 1}});
        record(HotSource::weibo, t(60), {{C(), 1}, {D(), 2}, {A(), 3}});
        record(HotSource::weibo, t(90), {{D(), 1}, {E(), 2}});
        record(HotSource::weibo, t(120), {{D(), 1}, {A(), 5}, {E(), 2}});
    }

    // Minutes after a start ten hours ago (well inside any retention).
    HistoryTime t(int minutes) const { return start_ + minutes * kHistoryMinute; }

    void record(HotSource source, HistoryTime time, const std::vector<testing::Shown>& rows) {
        ASSERT_EQ(history_.record_fill(testing::fill_of(source, time, rows)),
                  HistoryWrite::written);
    }

    const HistoryTime start_ = history_now() - 10 * kHistoryHour;
    HistoryDatabase history_;
};

TEST_F(TrendQueries, ATitleAcrossTwoListsWithALeaveAndAReturn) {
    const TopicTrend trend = topic_trend(history_, {A(), true});
    ASSERT_EQ(trend.sources.size(), 2u);
    const SourceTrend& weibo = trend.sources[0];
    EXPECT_EQ(weibo.source, HotSource::weibo);
    EXPECT_EQ(weibo.first_seen, t(0));
    EXPECT_EQ(weibo.last_seen, t(120));
    EXPECT_EQ(weibo.best_rank, 1);
    // Held at 0, 30, 60, missing at 90: one stay of an hour, then one of a
    // single fill.
    EXPECT_EQ(weibo.stays, 2);
    EXPECT_EQ(weibo.time_on_list, 60 * kHistoryMinute);
    EXPECT_EQ(weibo.longest_stay, 60 * kHistoryMinute);
    EXPECT_TRUE(weibo.on_list_now);
    const std::vector<std::pair<HistoryTime, int>> expected = {
        {t(0), 1}, {t(30), 2}, {t(60), 3}, {t(120), 5}};
    ASSERT_EQ(weibo.ranks.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(weibo.ranks[i].time, expected[i].first);
        EXPECT_EQ(weibo.ranks[i].rank, expected[i].second);
    }
    // The chart's gap: the return at 120 starts a second stay.
    std::vector<bool> starts;
    for (const RankPoint& point : weibo.ranks) starts.push_back(point.starts_stay);
    EXPECT_EQ(starts, (std::vector<bool>{true, false, false, true}));
    const SourceTrend& baidu = trend.sources[1];
    EXPECT_EQ(baidu.source, HotSource::baidu);
    EXPECT_EQ(baidu.best_rank, 4);
    EXPECT_EQ(baidu.stays, 1);
    EXPECT_EQ(baidu.time_on_list, 0);
    EXPECT_FALSE(baidu.on_list_now);
    EXPECT_EQ(trend.titles, std::vector<std::string>{A()});
}

TEST_F(TrendQueries, KeywordsMatchAsTheHighlightDoes) {
    // Two pieces: a fill counts when either title is in it, at the better rank.
    const TopicTrend both = topic_trend(history_, {VELMORA_GBK("苹果，华为"), false});
    ASSERT_FALSE(both.sources.empty());
    const SourceTrend& weibo = both.sources[0];
    std::vector<int> ranks;
    for (const RankPoint& point : weibo.ranks) ranks.push_back(point.rank);
    EXPECT_EQ(ranks, (std::vector<int>{1, 1, 1, 5}));
    EXPECT_EQ(weibo.stays, 2);
    EXPECT_EQ(both.titles, (std::vector<std::string>{A(), C(), X()}));

    struct Case {
        std::string text;
        bool whole_title;
        std::vector<std::string> titles;
    };
    const std::vector<Case> cases = {
        {VELMORA_GBK("苹果"), false, {A(), X()}},
        {VELMORA_GBK("苹果"), true, {}},             // a whole title only
        {VELMORA_GBK("苹果，"), false, {A(), X()}},  // no trailing empty piece
        {VELMORA_GBK("苹果，，华为"), false, {A(), B(), C(), X(), D(), E()}},  // the empty piece
        {"", false, {A(), B(), C(), X(), D(), E()}},
        {VELMORA_GBK("苹果,华为"), false, {}},  // a half-width comma separates nothing
        // The bytes of 果发 (B9 FB B7 A2) hold FB B7, which is no character there.
        {std::string("\xFB\xB7"), false, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(topic_trend(history_, {c.text, c.whole_title}).titles, c.titles)
            << utf8_from_gbk(c.text) << (c.whole_title ? " (whole title)" : "");
    }
}

TEST_F(TrendQueries, EnteredAndLeftSinceATime) {
    const ListChanges changes = list_changes(history_, HotSource::weibo, t(30));
    struct Expected {
        HistoryTime time;
        std::string title;
        int rank;
        bool now;
    };
    const std::vector<Expected> entered = {
        {t(30), D(), 3, true}, {t(90), E(), 2, true}, {t(120), A(), 5, true}};
    const std::vector<Expected> left = {
        {t(30), B(), 2, false}, {t(90), C(), 1, false}, {t(90), A(), 3, true}};
    const auto check = [](const std::vector<ListChange>& got, const std::vector<Expected>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].source, HotSource::weibo);
            EXPECT_EQ(got[i].time, want[i].time) << i;
            EXPECT_EQ(got[i].title, want[i].title) << i;
            EXPECT_EQ(got[i].rank, want[i].rank) << i;
            EXPECT_EQ(got[i].on_list_now, want[i].now) << i;
        }
    };
    check(changes.entered, entered);
    check(changes.left, left);

    // The first fill a list recorded has nothing before it to differ from.
    EXPECT_EQ(list_changes(history_, HotSource::weibo, t(0)).entered.size(), 3u);
    EXPECT_TRUE(list_changes(history_, HotSource::weibo, t(121)).entered.empty());
    // Every list: Baidu's second fill lost A.
    const ListChanges all = list_changes(history_, HotSource::none, t(31));
    ASSERT_EQ(all.left.size(), 3u);
    EXPECT_EQ(all.left[0].source, HotSource::baidu);
    EXPECT_EQ(all.left[0].title, A());
    EXPECT_EQ(all.left[0].time, t(40));
}

TEST_F(TrendQueries, LongestStays) {
    const auto summary = [](const std::vector<TopicStay>& stays) {
        std::vector<std::tuple<std::string, HistoryTime, int, bool>> rows;
        for (const TopicStay& stay : stays)
            rows.emplace_back(stay.title, stay.length() / kHistoryMinute, stay.fills,
                              stay.on_list_now);
        return rows;
    };
    using Row = std::tuple<std::string, HistoryTime, int, bool>;
    // Equal stays: the earlier start first, then the title seen first.
    EXPECT_EQ(
        summary(longest_stays(history_, HotSource::weibo, 0, 4)),
        (std::vector<Row>{
            {D(), 90, 4, true}, {A(), 60, 3, false}, {C(), 60, 3, false}, {E(), 30, 2, true}}));
    // Only stays that reach the time count: A's hour ended before it.
    EXPECT_EQ(summary(longest_stays(history_, HotSource::weibo, t(90), 10)),
              (std::vector<Row>{{D(), 90, 4, true}, {E(), 30, 2, true}, {A(), 0, 1, true}}));
    const std::vector<TopicStay> all = longest_stays(history_, HotSource::none, t(40), 10);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[3].source, HotSource::baidu);
    EXPECT_EQ(all[3].title, X());
    EXPECT_EQ(all[3].length(), 30 * kHistoryMinute);
    EXPECT_TRUE(longest_stays(history_, HotSource::weibo, 0, 0).empty());
}

TEST_F(TrendQueries, RecordedFillsKeepRowsInListOrder) {
    FillRecord badges;
    badges.source = HotSource::douyin;
    badges.time = t(5);
    badges.rows = {{0, A(), 1}, {1, B(), std::nullopt}, {2, std::string(), 4}};
    ASSERT_EQ(history_.record_fill(badges), HistoryWrite::written);

    const std::vector<RecordedFill> weibo = recorded_fills(history_, HotSource::weibo, t(90));
    ASSERT_EQ(weibo.size(), 2u);
    EXPECT_EQ(weibo[0].time, t(90));
    ASSERT_EQ(weibo[1].rows.size(), 3u);
    EXPECT_EQ(weibo[1].rows[1].title, A());
    EXPECT_EQ(weibo[1].rows[1].rank, 5);

    const std::vector<RecordedFill> douyin = recorded_fills(history_, HotSource::douyin, 0);
    ASSERT_EQ(douyin.size(), 1u);
    ASSERT_EQ(douyin[0].rows.size(), 3u);
    EXPECT_EQ(douyin[0].rows[0].badge, 1);
    EXPECT_EQ(douyin[0].rows[1].badge, std::nullopt);
    EXPECT_EQ(douyin[0].rows[2].title, "");
    EXPECT_EQ(douyin[0].rows[2].badge, 4);
    EXPECT_TRUE(recorded_fills(history_, HotSource::toutiao, 0).empty());
}

TEST(TrendQueriesClosed, AClosedHistoryAnswersNothing) {
    HistoryDatabase closed;
    EXPECT_TRUE(topic_trend(closed, {"", false}).sources.empty());
    EXPECT_TRUE(list_changes(closed, HotSource::none, 0).entered.empty());
    EXPECT_TRUE(longest_stays(closed, HotSource::none, 0, 5).empty());
    EXPECT_TRUE(recorded_fills(closed, HotSource::weibo, 0).empty());
}

}  // namespace
}  // namespace velmora
