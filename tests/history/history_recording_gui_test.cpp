// The widget records its fills: the main window filled from the sample
// sources, whose Toutiao list changes from one request to the next, leaves
// the history the trend queries expect; a history file another program has
// locked costs the list nothing.
#include <gtest/gtest.h>

#include <QTest>
#include <memory>

#include "data/program_text.h"
#include "history/trend_queries.h"
#include "hotlist/fill_runner_qt.h"
#include "platform/desktop_qt.h"
#include "platform/worker_threads.h"
#include "support/foreign_lock.h"
#include "support/sample_server_suite.h"
#include "support/temp_folder.h"
#include "ui/skin_list.h"
#include "ui/tip_box.h"
#include "windows/main_window.h"

namespace velmora {
namespace {

// Every wait in this file uses it, both the list filling and the wait for worker threads in
// TearDown.
constexpr int kGenerousWaitMs = 60000;  // only so a broken build cannot hang

// A suggestion-words reply holding these words (UTF-8) in this order.
std::string toutiao_reply(const std::vector<std::string>& words) {
    // Builds {"data":[{"words":[...]}]} with one {"id":"1","word":...} object per word, so
    // {"甲","乙"} gives two objects, both with id "1". Words go in unescaped, so they must hold no
    // quote or backslash.
    std::string reply = R"({"data":[{"words":[)";
    for (size_t i = 0; i < words.size(); ++i)
        reply += (i ? "," : "") + std::string(R"({"id":"1","word":")") + words[i] + "\"}";
    return reply + "]}]}";
}

// Each test gets a temp folder and the sample server. The window is built per test, by open_window
// or directly, and is torn down in TearDown.
class HistoryRecording : public WithTempFolder<SampleServerSuite> {
  protected:
    void SetUp() override {
        // Weibo always answers from the fixture file, so the window's first fill succeeds. Each
        // test sets its own Toutiao replies.
        server_->set_reply("/2/guest/page", read_fixture("weibo_hot.json"));
        server_->set_reply_delay("/api/suggest_words/", 0);
    }
    void TearDown() override {
        // The window goes first, since closing it writes the queued history. Only then is the tip
        // box closed, the worker threads must finish within the wait, and pending events are
        // processed.
        window_.reset();
        ui::close_tip();
        ASSERT_TRUE(wait_for_workers(kGenerousWaitMs));
        QCoreApplication::processEvents();
    }

    void open_window() {
        MainWindowOptions options;
        options.settings_file = folder_ / "newqz.ini";
        options.endpoints = server_->endpoints();
        // Giving a history file is what turns recording on; WithHistoryOffNothingIsOpened leaves
        // it unset.
        options.history_file = history_file_;
        window_ = std::make_unique<MainWindow>(state_, taskbar_, options);
        wait_for_list();  // the first start shows Weibo
    }
    void wait_for_list() {
        // Polls until the window no longer waits for a fill; a timeout fails the test instead of
        // hanging it.
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return !window_->fills().fill_waiting(); }, kGenerousWaitMs));
    }
    void fill(HotSource source) {
        window_->select_source(source);
        wait_for_list();
    }
    int rows_shown() {
        // Returns -1 when the list widget is not found, so a missing list fails the row checks
        // instead of crashing.
        auto* list = window_->findChild<ui::SkinList*>(QStringLiteral("超级列表框EX_热点列表"));
        return list ? list->item_count() : -1;
    }

    const std::filesystem::path history_file_ = folder_ / "history.sqlite";
    AppState state_;
    TaskbarHelper taskbar_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(HistoryRecording, ChangingListsGiveTheExpectedTrends) {
    // 甲 leaves after the second fill and comes back; the third request fails
    // (an empty reply), which is no fill and ends no stay.
    server_->set_reply_sequence(
        "/api/suggest_words/",
        {toutiao_reply({"甲", "乙", "丙"}), toutiao_reply({"乙", "甲", "丁"}), "",
         toutiao_reply({"丁", "乙"}), toutiao_reply({"甲", "丁", "乙"})});
    open_window();
    // The replies give fills t0 甲乙丙, t1 乙甲丁, t2 丁乙 and t3 甲丁乙. The empty third reply yields no
    // fill, so five requests leave four Toutiao fills.
    for (int i = 0; i < 5; ++i) fill(HotSource::toutiao);
    EXPECT_EQ(rows_shown(), 3);
    window_.reset();  // closing writes what is queued

    HistoryDatabase history;
    ASSERT_TRUE(history.open(history_file_, HistoryOpen::existing));
    const std::vector<RecordedFill> weibo = recorded_fills(history, HotSource::weibo, 0);
    ASSERT_EQ(weibo.size(), 1u);
    EXPECT_EQ(weibo[0].rows.size(), 53u);
    EXPECT_EQ(weibo[0].rows[0].rank, 0);  // the pinned entry

    const std::vector<RecordedFill> fills = recorded_fills(history, HotSource::toutiao, 0);
    ASSERT_EQ(fills.size(), 4u);
    std::vector<HistoryTime> t;
    for (const RecordedFill& f : fills) t.push_back(f.time);
    ASSERT_TRUE(std::is_sorted(t.begin(), t.end()));

    // Titles are stored and matched in GBK, so every expected title is converted from UTF-8 first.
    const std::string jia = gbk_from_utf8("甲"), yi = gbk_from_utf8("乙"),
                      bing = gbk_from_utf8("丙"), ding = gbk_from_utf8("丁");
    const TopicTrend jia_trend = topic_trend(history, {jia, true});
    // 甲 is at rank 1 at t0 and rank 2 at t1, is missing at t2, and is back at rank 3 at t3. That
    // gives best rank 1, two stays and three rank points. Time on list is only t0 to t1, since the
    // second stay is a single fill.
    ASSERT_EQ(jia_trend.sources.size(), 1u);
    const SourceTrend& jia_on = jia_trend.sources[0];
    EXPECT_EQ(jia_on.source, HotSource::toutiao);
    EXPECT_EQ(jia_on.best_rank, 1);
    EXPECT_EQ(jia_on.stays, 2);
    EXPECT_EQ(jia_on.first_seen, t[0]);
    EXPECT_EQ(jia_on.last_seen, t[3]);
    EXPECT_EQ(jia_on.time_on_list, t[1] - t[0]);
    EXPECT_TRUE(jia_on.on_list_now);
    ASSERT_EQ(jia_on.ranks.size(), 3u);
    EXPECT_EQ(jia_on.ranks[1].rank, 2);

    // 乙 is in all four fills at ranks 2, 1, 2 and 3, so it has one stay from t0 to t3.
    const SourceTrend yi_on = topic_trend(history, {yi, true}).sources.at(0);
    EXPECT_EQ(yi_on.stays, 1);
    EXPECT_EQ(yi_on.time_on_list, t[3] - t[0]);
    EXPECT_EQ(yi_on.best_rank, 1);

    // Since t1, 丁 entered at t1 at rank 3 and 甲 re-entered at t3. 丙 left at t1 and 甲 left at t2,
    // but 甲 is still on_list_now because it is back in the last fill.
    const ListChanges changes = list_changes(history, HotSource::toutiao, t[1]);
    ASSERT_EQ(changes.entered.size(), 2u);
    EXPECT_EQ(changes.entered[0].title, ding);
    EXPECT_EQ(changes.entered[0].time, t[1]);
    EXPECT_EQ(changes.entered[0].rank, 3);
    EXPECT_EQ(changes.entered[1].title, jia);
    EXPECT_EQ(changes.entered[1].time, t[3]);
    ASSERT_EQ(changes.left.size(), 2u);
    EXPECT_EQ(changes.left[0].title, bing);
    EXPECT_EQ(changes.left[1].title, jia);
    EXPECT_EQ(changes.left[1].time, t[2]);
    EXPECT_TRUE(changes.left[1].on_list_now);

    // With only one stay asked for, 乙's stay across all four fills is the one returned.
    const std::vector<TopicStay> longest = longest_stays(history, HotSource::toutiao, 0, 1);
    ASSERT_EQ(longest.size(), 1u);
    EXPECT_EQ(longest[0].title, yi);
    EXPECT_EQ(longest[0].fills, 4);
}

TEST_F(HistoryRecording, ALockedHistoryNeverStopsAFill) {
    // Another holder keeps the history file, so recording fails while the list must still fill.
    testing::ForeignLock other(history_file_);
    ASSERT_TRUE(other.held());
    server_->set_reply_sequence("/api/suggest_words/", {toutiao_reply({"甲", "乙"})});
    ::testing::internal::CaptureStderr();
    open_window();
    // The Weibo fixture gives more than 22 rows; after that, each Toutiao fill shows the two
    // words.
    EXPECT_GT(rows_shown(), 22);
    fill(HotSource::toutiao);
    EXPECT_EQ(rows_shown(), 2);
    fill(HotSource::toutiao);
    EXPECT_EQ(rows_shown(), 2);
    window_.reset();
    // Stderr is read only after the window is gone, so notes written while closing are counted
    // too.
    const std::string notes = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(notes.find("list history is off for this run"), std::string::npos) << notes;
    // find and rfind agreeing means the note appears exactly once across both fills and the close.
    EXPECT_EQ(notes.find("list history is off"), notes.rfind("list history is off")) << notes;
}

TEST_F(HistoryRecording, WithHistoryOffNothingIsOpened) {
    MainWindowOptions options;
    options.settings_file = folder_ / "newqz.ini";
    options.endpoints = server_->endpoints();
    // The options have no history_file, so recording stays off.
    window_ = std::make_unique<MainWindow>(state_, taskbar_, options);
    wait_for_list();
    EXPECT_GT(rows_shown(), 22);
    window_.reset();
    // An empty folder shows nothing was created there, neither a history file nor the settings
    // file.
    EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

}  // namespace
}  // namespace velmora
