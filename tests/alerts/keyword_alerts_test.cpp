/*
 * Tests the keyword watch over hot lists. keyword_matches decides whether a title contains any
 * piece of a keyword text split at the full-width comma. KeywordAlertTracker compares each fill of
 * a source with what it saw there before. A matching title alerts only when it was absent from
 * that source's last refreshed list, and the first look after a reset or a keyword change is
 * settled quietly. alert_summary and alert_body render an alert as text. open_alert_entry hands an
 * address to whatever opener set_address_opener installed, and for Toutiao it first looks the
 * address up on a worker.
 */
#include "alerts/keyword_alerts.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "data/program_text.h"
#include "platform/shell_open.h"
#include "platform/worker_threads.h"
#include "support/sample_server_suite.h"

namespace velmora {
namespace {

// A fill of the given titles, ranked from 1 in order.
SourceFill fill_of(const std::vector<std::string>& titles) {
    SourceFill fill;
    // Marked refreshed, so the tracker takes it as a fetched list; the tests below pass a default
    // SourceFill where a fetch failed.
    fill.refreshed = true;
    int rank = 1;
    for (const std::string& title : titles) {
        HotRow row;
        // Ranks follow list order from 1, so {"old storm", "new storm", "y"} puts "new storm" at
        // rank 2, as the first alert test expects.
        row.rank = rank++;
        row.title = title;
        fill.rows.push_back(row);
    }
    return fill;
}

// Reduces alerts to their titles so a whole step compares as one vector.
std::vector<std::string> titles_of(const std::vector<KeywordAlert>& alerts) {
    std::vector<std::string> titles;
    for (const KeywordAlert& alert : alerts) titles.push_back(alert.title);
    return titles;
}

using Titles = std::vector<std::string>;

TEST(KeywordMatch, FollowsTheListHighlight) {
    // The full-width comma in GBK, the only separator keyword_matches splits on; the ASCII comma
    // case below is matched as literal text.
    const std::string comma = VELMORA_GBK("，");
    struct Case {
        std::string title;
        std::string keywords;
        bool matches;
    };
    const Case cases[] = {
        {"flood in town", "flood", true},
        {"flood in town", "Flood", false},  // case counts
        {"a fire", "flood" + comma + "fire", true},
        {"a fire", "flood" + comma + comma + "x", true},  // an empty piece matches every title
        {"a fire", "", true},                             // so does the empty text
        {"", "", false},                                  // but never an empty title
        {"flood", "flood,fire", false},                   // only the Chinese comma splits
        // GBK: "中国" holds the bytes of "泄" across its two characters.
        {VELMORA_GBK("中国"), VELMORA_GBK("国"), true},
        {VELMORA_GBK("中国"), VELMORA_GBK("泄"), false},
    };
    // The failure message converts both texts back to UTF-8 so GBK bytes print readably.
    for (const Case& c : cases)
        EXPECT_EQ(keyword_matches(c.title, c.keywords), c.matches)
            << utf8_from_gbk(c.title) << " / " << utf8_from_gbk(c.keywords);
}

TEST(KeywordAlertTracker, ATopicAlertsOncePerStayOnAList) {
    KeywordAlertTracker tracker;
    const std::string keywords = "storm";
    // The first look settles what already matches.
    EXPECT_TRUE(tracker.take_fill(HotSource::weibo, fill_of({"old storm", "x"}), keywords).empty());
    // The quiet first look still counts as a look at Weibo.
    EXPECT_TRUE(tracker.looked_at(HotSource::weibo));

    const std::vector<KeywordAlert> raised =
        tracker.take_fill(HotSource::weibo, fill_of({"old storm", "new storm", "y"}), keywords);
    // "old storm" already matched at the first look, so only the newcomer alerts.
    ASSERT_EQ(titles_of(raised), Titles{"new storm"});
    EXPECT_EQ(raised[0].source, HotSource::weibo);
    EXPECT_EQ(raised[0].rank, 2);
    EXPECT_EQ(raised[0].row.title, "new storm");
    // A Weibo fill has no douyin_links, so the row carries no links.
    EXPECT_FALSE(raised[0].row.links);

    struct Step {
        Titles list;  // empty: the fetch failed
        Titles alerts;
    };
    const Step steps[] = {
        {{"new storm", "old storm"}, {}},  // still there, other places
        {{}, {}},                          // a failed fetch: nobody left
        {{"new storm", "old storm"}, {}},
        {{"old storm", "z"}, {}},                     // "new storm" left the list...
        {{"new storm", "old storm"}, {"new storm"}},  // ...and came back
        {{"storm 2", "storm 2", "storm 3"}, {"storm 2", "storm 3"}},  // twice on one list is one
    };
    for (const Step& step : steps) {
        // A failed fetch must not count as every title leaving; otherwise the step after it would
        // alert "new storm" again.
        const SourceFill fill = step.list.empty() ? SourceFill() : fill_of(step.list);
        EXPECT_EQ(titles_of(tracker.take_fill(HotSource::weibo, fill, keywords)), step.alerts)
            << ::testing::PrintToString(step.list);
    }
}

TEST(KeywordAlertTracker, SourcesAreWatchedApart) {
    KeywordAlertTracker tracker;
    tracker.take_fill(HotSource::weibo, fill_of({"a"}), "storm");
    // The first call settles {"a"}, so "storm" appearing on the second is new and raises exactly
    // one alert.
    EXPECT_TRUE(tracker.take_fill(HotSource::weibo, fill_of({"storm"}), "storm").size() == 1);
    // Baidu's first look is quiet although Weibo has been seen.
    EXPECT_TRUE(tracker.take_fill(HotSource::baidu, fill_of({"storm"}), "storm").empty());
    // Douyin has had no take_fill yet.
    EXPECT_FALSE(tracker.looked_at(HotSource::douyin));
    SourceFill douyin = fill_of({"a"});
    tracker.take_fill(HotSource::douyin, douyin, "storm");
    douyin = fill_of({"a", "storm"});
    // douyin_links pairs with the rows in rank order, so "storm" at rank 2 takes the second entry
    // "B|A".
    douyin.douyin_links = {"la", "B|A"};
    const std::vector<KeywordAlert> raised = tracker.take_fill(HotSource::douyin, douyin, "storm");
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].row.links, "B|A");  // the row's own links open it
    // HotSource::none and an unknown source value 7 never alert, even though "storm" matches.
    EXPECT_TRUE(tracker.take_fill(HotSource::none, fill_of({"storm"}), "storm").empty());
    EXPECT_TRUE(tracker.take_fill(HotSource{7}, fill_of({"storm"}), "storm").empty());
}

TEST(KeywordAlertTracker, NewKeywordsStartWithAFirstLook) {
    KeywordAlertTracker tracker;
    tracker.take_fill(HotSource::baidu, fill_of({"x"}), "storm");
    // Switching the keywords to "rain" starts a fresh first look, so a "rain" already listed stays
    // quiet; only "rain 2", added later, alerts.
    EXPECT_TRUE(tracker.take_fill(HotSource::baidu, fill_of({"x", "rain"}), "rain").empty());
    EXPECT_EQ(
        titles_of(tracker.take_fill(HotSource::baidu, fill_of({"x", "rain", "rain 2"}), "rain")),
        Titles{"rain 2"});
    // reset forgets every source's last list, so Baidu's next fill is a quiet first look again.
    tracker.reset();
    EXPECT_FALSE(tracker.looked_at(HotSource::baidu));
    EXPECT_TRUE(tracker.take_fill(HotSource::baidu, fill_of({"rain 3"}), "rain").empty());

    // Built with true, the tracker alerts on its very first look as well.
    KeywordAlertTracker eager(true);
    EXPECT_EQ(titles_of(eager.take_fill(HotSource::baidu, fill_of({"rain", "x"}), "rain")),
              Titles{"rain"});
}

TEST(KeywordAlertText, OneLineTitleSourceAndRank) {
    KeywordAlert alert;
    alert.source = HotSource::baidu;
    alert.rank = 0;
    alert.title = VELMORA_GBK("暴雨\n预警\t<b>&");
    // The summary is UTF-8 on one line: newline and tab become spaces, and markup characters pass
    // through as they are.
    EXPECT_EQ(alert_summary(alert), "暴雨 预警 <b>&");
    // Rank 0 gets the pinned wording, while rank 12 below is shown as a place number.
    EXPECT_EQ(alert_body(alert), "百度热点 · 置顶");
    alert.source = HotSource::douyin;
    alert.rank = 12;
    EXPECT_EQ(alert_body(alert), "抖音 · 第12名");

    // 200 letters and an escape sequence: the summary keeps 160 characters and then an ellipsis,
    // so the escape is cut off with the rest.
    alert.title = std::string(200, 'a') + "\x1b[2J";
    const std::string summary = alert_summary(alert);
    EXPECT_EQ(summary, std::string(160, 'a') + "…");
    // The 160th character is a two-byte GBK character; the cut counts characters, not bytes, so it
    // stays whole before the ellipsis.
    alert.title = gbk_from_utf8(std::string(170, 'x').replace(159, 1, "雨"));
    EXPECT_EQ(alert_summary(alert), std::string(159, 'x') + "雨…");
}

class OpenAlertEntry : public SampleServerSuite {
  protected:
    // Clears the opener so later tests never call into this test's destroyed locals.
    void TearDown() override { set_address_opener({}); }
};

TEST_F(OpenAlertEntry, OpensAsARowClickWould) {
    std::mutex mutex;
    std::vector<std::string> opened;
    // Guarded by a mutex because the Toutiao lookup calls the opener from a worker thread.
    set_address_opener([&](const std::string& address) {
        std::lock_guard lock(mutex);
        opened.push_back(address);
    });
    const Endpoints endpoints = server_->endpoints();
    const std::string host = server_->host();
    const CancelFlag cancel = make_cancel_flag();

    KeywordAlert weibo;
    weibo.source = HotSource::weibo;
    weibo.row.title = VELMORA_GBK("春节");
    open_alert_entry(weibo, endpoints, cancel);
    KeywordAlert douyin;
    douyin.source = HotSource::douyin;
    douyin.row.title = "t";
    douyin.row.links = "https://v.example/share/video/42/?region=CN|https://v.example/1";
    open_alert_entry(douyin, endpoints, cancel);
    douyin.row.links.reset();  // a row without links opens nothing
    open_alert_entry(douyin, endpoints, cancel);
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(opened.size(), 2u);
        EXPECT_EQ(opened[0], "http://" + host + "/weibo/春节");
        // The video id 42 from the first address of the "|"-joined pair becomes a modal_id on the
        // sample server's host.
        EXPECT_EQ(opened[1], "https://" + host + "/hot?modal_id=42");
        opened.clear();
    }

    // Toutiao's address is looked up on a worker, through the search request.
    KeywordAlert toutiao;
    toutiao.source = HotSource::toutiao;
    toutiao.row.title = "x";
    open_alert_entry(toutiao, endpoints, cancel);
    // Waits up to 60000 ms for the lookup worker to finish before the opened list is read.
    ASSERT_TRUE(wait_for_workers(60000));
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].rfind("http", 0), 0u) << opened[0];
        opened.clear();
    }
    // The lookup went through the server's search request, carrying the title as the keyword.
    EXPECT_NE(server_->last_request("/search/").find("keyword=x"), std::string::npos);

    // A lookup stopped before it ends opens nothing.
    cancel->store(true);
    // The cancel flag is already set, so the lookup ends without opening anything.
    open_alert_entry(toutiao, endpoints, cancel);
    ASSERT_TRUE(wait_for_workers(60000));
    std::lock_guard lock(mutex);
    EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace velmora
