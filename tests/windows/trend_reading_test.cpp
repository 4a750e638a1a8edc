// What the trend window reads: the entered list folded to one row per title,
// and the state of the history file (off, missing, broken, ready), with a
// file it cannot use left exactly as it was.
#include "windows/trend_reading.h"

#include <gtest/gtest.h>

#include "data/program_text.h"
#include "history/history_database.h"
#include "platform/file_io.h"
#include "support/temp_folder.h"

namespace velmora {
namespace {

TEST(EnteredTopics, OneRowPerTitleItsLatestEntryLatestFirst) {
    const std::string a = VELMORA_GBK("苹果发布会");
    const std::string b = VELMORA_GBK("天气预报");
    const std::string c = VELMORA_GBK("春节假期");
    const std::vector<ListChange> entered = {
        {HotSource::weibo, a, 100, 5, false},  {HotSource::baidu, b, 200, 2, true},
        {HotSource::douyin, a, 300, 9, true},   // a again, later, elsewhere
        {HotSource::weibo, c, 300, 3, true},    // same moment, better rank: first
        {HotSource::baidu, a, 300, 12, false},  // a at that moment, worse rank: not kept
    };
    const std::vector<EnteredTopic> topics = entered_topics(entered, 10);
    ASSERT_EQ(topics.size(), 3u);
    EXPECT_EQ(topics[0].title, c);
    EXPECT_EQ(topics[1].title, a);
    EXPECT_EQ(topics[1].source, HotSource::douyin);
    EXPECT_EQ(topics[1].rank, 9);
    EXPECT_TRUE(topics[1].on_list_now);
    EXPECT_EQ(topics[2].title, b);

    // The limit keeps the latest.
    const std::vector<EnteredTopic> two = entered_topics(entered, 2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].title, c);
    EXPECT_EQ(two[1].title, a);
}

class TrendReading : public TempFolderTest {
  protected:
    const std::filesystem::path file_ = folder_ / "history.sqlite";
};

TEST_F(TrendReading, HistoryOffOrNoFileYetOpensAndCreatesNothing) {
    EXPECT_EQ(read_entered({}, 0).state, HistoryFileState::off);
    EXPECT_EQ(read_topic({}, "x").state, HistoryFileState::off);
    EXPECT_EQ(read_entered(file_, 0).state, HistoryFileState::missing);
    EXPECT_EQ(read_topic(file_, "x").state, HistoryFileState::missing);
    EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(TrendReading, AnUnusableFileIsReportedWithItsReasonAndLeftAlone) {
    const std::string garbage(4096, 'x');
    ASSERT_TRUE(write_file_atomically(file_, garbage));
    for (const HistoryReading& reading : {read_entered(file_, 0), read_topic(file_, "x")}) {
        EXPECT_EQ(reading.state, HistoryFileState::broken);
        EXPECT_FALSE(reading.why.empty());
    }
    EXPECT_EQ(read_whole_file(file_), garbage);
}

TEST_F(TrendReading, ARecordedHistoryAnswersBothReadings) {
    const HistoryTime now = history_now();
    const std::string a = VELMORA_GBK("苹果发布会");
    const std::string b = VELMORA_GBK("天气预报");
    {
        HistoryDatabase history;
        ASSERT_TRUE(history.open(file_, HistoryOpen::create));
        for (const auto& [time, titles] :
             std::vector<std::pair<HistoryTime, std::vector<std::string>>>{
                 {now - 3 * kHistoryHour, {b}}, {now - 2 * kHistoryHour, {b, a}}}) {
            FillRecord fill{HotSource::weibo, time, {}};
            int rank = 1;
            for (const std::string& title : titles) fill.rows.push_back({rank++, title, {}});
            ASSERT_EQ(history.record_fill(fill), HistoryWrite::written);
        }
    }
    const HistoryReading entered = read_entered(file_, now - 6 * kHistoryHour);
    EXPECT_EQ(entered.state, HistoryFileState::ready);
    ASSERT_EQ(entered.entered.size(), 1u);
    EXPECT_EQ(entered.entered[0].title, a);
    EXPECT_EQ(entered.entered[0].rank, 2);

    const HistoryReading topic = read_topic(file_, a);
    EXPECT_EQ(topic.state, HistoryFileState::ready);
    ASSERT_EQ(topic.trend.sources.size(), 1u);
    EXPECT_EQ(topic.trend.sources[0].best_rank, 2);
    // A title the history never held is an empty trend, not an error.
    const HistoryReading none = read_topic(file_, VELMORA_GBK("没有这个"));
    EXPECT_EQ(none.state, HistoryFileState::ready);
    EXPECT_TRUE(none.trend.sources.empty());
}

}  // namespace
}  // namespace velmora
