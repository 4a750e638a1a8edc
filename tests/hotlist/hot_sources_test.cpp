// The four loaders and the item actions against the sample-source server,
// through the request forms the sources really use.
#include "hotlist/hot_sources.h"

#include <gtest/gtest.h>

#include "data/program_text.h"
#include "hotlist/item_actions.h"
#include "platform/shell_open.h"
#include "support/sample_server_suite.h"
#include "support/temp_folder.h"

namespace velmora {
namespace {

constexpr char kWeiboRoute[] = "/2/guest/page";
constexpr char kBaiduRoute[] = "/board";
constexpr char kToutiaoRoute[] = "/api/suggest_words/";
constexpr char kDouyinRoute[] = "/aweme/v1/creator/data/billboard/";
constexpr char kSearchRoute[] = "/search/";

// One server for the whole suite; each test sets the replies it needs.
class HotSources : public SampleServerSuite {
  protected:
    // Runs one whole fill of `source` with `reply` served for it.
    void fill(HotSource source, const char* route, const std::string& reply) {
        server_->set_reply(route, reply);
        state_.current_source = source;
        load_source(source, list_, state_, server_->endpoints());
    }
    bool refreshed() const { return state_.last_refresh.has_value(); }

    AppState state_;
    MemoryHotListView list_{state_};
};

// A Weibo reply with `count` entries; entry k has the title "T<k>" and the
// icon address `icon(k)`.
std::string weibo_reply(int count, const std::function<std::string(int)>& icon = {}) {
    std::string entries;
    for (int k = 0; k < count; ++k) {
        if (k) entries += ",";
        entries += "{\"desc\":\"T" + std::to_string(k) + "\",\"icon\":\"" +
                   (icon ? icon(k) : std::string()) + "\"}";
    }
    return "{\"cards\":[{\"card_group\":[" + entries + "]}]}";
}

// A Douyin billboard with `count` entries; entry k has the title "D<k>" and
// the links `links(k)`.
std::string douyin_reply(int count,
                         const std::function<std::vector<std::string>(int)>& links = {}) {
    std::string entries;
    for (int k = 0; k < count; ++k) {
        if (k) entries += ",";
        std::string list;
        for (const std::string& link : links ? links(k) : std::vector<std::string>{}) {
            if (!list.empty()) list += ",";
            list += "{\"link\":\"" + link + "\"}";
        }
        entries += "{\"title\":\"D" + std::to_string(k) + "\",\"extra_list\":[" + list + "]}";
    }
    return "{\"billboard_data\":[" + entries + "]}";
}

// A Baidu board page around `json`.
std::string baidu_page(const std::string& json) {
    return "<html><body><!--s-data:" + json + "--> <div class=\"bg-wrapper\"></div></body></html>";
}

TEST_F(HotSources, WeiboNeedsMoreThan22EntriesAndPinsTheFirst) {
    fill(HotSource::weibo, kWeiboRoute, weibo_reply(22));
    EXPECT_EQ(list_.row_count(), 0);
    EXPECT_TRUE(refreshed());  // a short list still counts as a refresh

    fill(HotSource::weibo, kWeiboRoute, weibo_reply(23));
    ASSERT_EQ(list_.row_count(), 23);
    const auto& rows = list_.rows();
    EXPECT_EQ(rows[0].rank_mark, 0);  // the pinned entry: "top" mark, no text
    EXPECT_EQ(rows[0].rank_text, "");
    EXPECT_EQ(rows[3].rank_mark, 3);
    EXPECT_EQ(rows[4].rank_text, "4");
    EXPECT_EQ(rows[4].rank_mark, std::nullopt);
    EXPECT_EQ(list_.cell_text(22, 1), "T22");
}

TEST_F(HotSources, WeiboBadgeComesFromTheIconFileName) {
    const std::pair<std::string, std::optional<int>> cases[] = {
        {"https://simg.s.weibo.com/20210226_hot_small.png", 0},
        {"https://simg.s.weibo.com/x_new_small.png", 1},
        {"https://simg.s.weibo.com/1_jian_yellow_small.png", 2},
        {"https://simg.s.weibo.com/9_fei_small.png", 3},
        {"https://simg.s.weibo.com/9_boom_small.png", 4},
        // The key runs from the first "_" of the whole address.
        {"https://simg.s.weibo.com/a_b_hot_small.png", std::nullopt},
        // Its only "_" is the one of "_small.png": the key is empty.
        {"https://simg.s.weibo.com/hot_small.png", std::nullopt},
        {"https://simg.s.weibo.com/20210226_hot.png", std::nullopt},
        {"https://simg.s.weibo.com/20210226_HOT_small.png", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [icon, tag] : cases) {
        fill(HotSource::weibo, kWeiboRoute, weibo_reply(23, [&](int) { return icon; }));
        ASSERT_EQ(list_.row_count(), 23) << icon;
        EXPECT_EQ(list_.rows()[5].state_tag, tag) << icon;
    }
}

TEST_F(HotSources, BaiduBoardCodesDetailsAndMarkers) {
    const std::string json =
        "{\"data\":{\"cards\":[{\"content\":["
        "{\"word\":\"甲\",\"hotTag\":\"3\",\"desc\":\"说明一\"},"
        "{\"word\":\"乙\",\"hotTag\":\"1\",\"desc\":\"\"},"
        "{\"word\":\"丙\",\"hotTag\":\"0\",\"desc\":\"x\"},"
        "{\"word\":\"丁\",\"hotTag\":\"2\",\"desc\":\"y\"},"
        "{\"word\":\"戊\",\"hotTag\":\"fei\"}]}]}}";
    fill(HotSource::baidu, kBaiduRoute, baidu_page(json));
    ASSERT_EQ(list_.row_count(), 5);
    const auto& rows = list_.rows();
    EXPECT_EQ(rows[0].rank_mark, 0);
    EXPECT_EQ(rows[0].state_tag, 0);
    EXPECT_EQ(rows[1].state_tag, 1);
    EXPECT_EQ(rows[2].state_tag, std::nullopt);
    EXPECT_EQ(rows[3].state_tag, std::nullopt);
    EXPECT_EQ(rows[4].state_tag, 3);
    EXPECT_EQ(rows[4].rank_text, "4");
    EXPECT_EQ(list_.cell_text(0, 1), VELMORA_GBK("甲"));
    EXPECT_EQ(list_.cell_text(0, 3), VELMORA_GBK("说明一"));
    EXPECT_TRUE(refreshed());

    // No entries: an empty list, but refreshed.
    state_.last_refresh.reset();
    fill(HotSource::baidu, kBaiduRoute, baidu_page("{\"data\":{\"cards\":[{\"content\":[]}]}}"));
    EXPECT_EQ(list_.row_count(), 0);
    EXPECT_TRUE(refreshed());
}

TEST_F(HotSources, BaiduBadgeOnlyForItsOwnFiveCodes) {
    // Weibo's icon keys are not Baidu codes: "hot" and "new" give no badge.
    const std::pair<std::string, std::optional<int>> cases[] = {
        {"3", 0},
        {"1", 1},
        {"jian_yellow", 2},
        {"fei", 3},
        {"boom", 4},
        {"0", std::nullopt},
        {"hot", std::nullopt},
        {"new", std::nullopt},
        {"2", std::nullopt},
        {"", std::nullopt},
        {"Fei", std::nullopt},
        {" 3", std::nullopt},
    };
    std::string entries;
    for (const auto& one : cases) {
        if (!entries.empty()) entries += ",";
        entries += "{\"word\":\"w\",\"hotTag\":\"" + one.first + "\"}";
    }
    fill(HotSource::baidu, kBaiduRoute,
         baidu_page("{\"data\":{\"cards\":[{\"content\":[" + entries + "]}]}}"));
    ASSERT_EQ(list_.row_count(), static_cast<int>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(list_.rows()[i].state_tag, cases[i].second) << "code " << cases[i].first;
    }
}

TEST_F(HotSources, ToutiaoWordsAreDecodedBeforeTheScan) {
    fill(HotSource::toutiao, kToutiaoRoute,
         "{\"data\":[{\"word\":\"%E7%94%B2\",\"id\":1},{\"word\":\"乙\"}],\"x\":\"word\"}");
    ASSERT_EQ(list_.row_count(), 2);
    EXPECT_EQ(list_.cell_text(0, 1), VELMORA_GBK("甲"));
    EXPECT_EQ(list_.rows()[0].rank_mark, 1);
    EXPECT_EQ(list_.cell_text(1, 1), VELMORA_GBK("乙"));
    EXPECT_EQ(list_.rows()[1].rank_mark, 2);
    EXPECT_EQ(list_.rows()[1].state_tag, std::nullopt);
}

TEST_F(HotSources, DouyinKeepsEachRowsLinksLastFirst) {
    const std::string a = "https://www.iesdouyin.com/share/video/7001/?region=CN&mid=1";
    const std::string b = "https://www.iesdouyin.com/share/video/7123/?region=CN";
    fill(HotSource::douyin, kDouyinRoute, douyin_reply(23, [&](int k) {
             if (k == 0) return std::vector<std::string>{a, b};
             if (k == 1) return std::vector<std::string>{a};
             return std::vector<std::string>{};
         }));
    ASSERT_EQ(list_.row_count(), 23);
    ASSERT_EQ(state_.douyin_links.size(), 23u);
    EXPECT_EQ(state_.douyin_links[0], b + "|" + a);
    EXPECT_EQ(state_.douyin_links[1], a);
    EXPECT_EQ(state_.douyin_links[2], "");
    EXPECT_EQ(list_.rows()[0].rank_mark, 1);  // no pinned entry
    EXPECT_EQ(list_.rows()[3].rank_text, "4");

    const Endpoints endpoints = server_->endpoints();
    EXPECT_EQ(item_address(state_, list_, 0, endpoints),
              "https://" + server_->host() + "/hot?modal_id=7123");
    EXPECT_EQ(item_address(state_, list_, 2, endpoints), "");

    fill(HotSource::douyin, kDouyinRoute, douyin_reply(22, [&](int) { return std::vector{a}; }));
    EXPECT_EQ(list_.row_count(), 0);
    EXPECT_TRUE(state_.douyin_links.empty());
}

// Replies no source can use: the list stays empty, the refresh time is set
// only where the source counts a useless reply as a refresh.
TEST_F(HotSources, BrokenRepliesLeaveTheListEmpty) {
    const std::string huge(33u << 20, ' ');  // beyond what a reply may hold
    const std::string truncated = weibo_reply(40).substr(0, 300);
    struct Case {
        HotSource source;
        const char* route;
        bool refreshes_on_garbage;
    };
    const Case sources[] = {
        {HotSource::weibo, kWeiboRoute, false},
        {HotSource::baidu, kBaiduRoute, false},
        {HotSource::toutiao, kToutiaoRoute, true},
        {HotSource::douyin, kDouyinRoute, true},
    };
    const std::pair<const char*, std::string> replies[] = {
        {"empty", ""},
        {"not json", read_fixture("not_json.txt")},
        {"truncated", truncated},
        {"null", "null"},
        {"huge", huge},
    };
    for (const Case& c : sources) {
        for (const auto& [name, reply] : replies) {
            state_ = AppState();
            state_.douyin_links = {"old"};
            fill(c.source, c.route, reply);
            SCOPED_TRACE(std::string(source_name(c.source)) + ": " + name);
            EXPECT_EQ(list_.row_count(), 0);
            EXPECT_EQ(refreshed(), c.refreshes_on_garbage);
            if (c.source == HotSource::douyin) {
                EXPECT_TRUE(state_.douyin_links.empty());
            }
        }
    }
    // The board's JSON without its closing marker is not cut out at all.
    state_ = AppState();
    fill(HotSource::baidu, kBaiduRoute, read_fixture("baidu_left_marker_only.html"));
    EXPECT_EQ(list_.row_count(), 0);
    EXPECT_FALSE(refreshed());
}

// A reply whose connection breaks inside the body is a failed read: even
// when the part that arrived would parse, nothing is filled.
TEST_F(HotSources, ACutReplyFillsNothing) {
    const std::string padding(4096, ' ');
    struct Case {
        HotSource source;
        const char* route;
        std::string whole;
    };
    const Case cases[] = {
        {HotSource::weibo, kWeiboRoute, weibo_reply(30) + padding},
        {HotSource::baidu, kBaiduRoute, read_fixture("baidu_board.html") + padding},
        {HotSource::toutiao, kToutiaoRoute, read_fixture("toutiao_suggest.json") + padding},
        {HotSource::douyin, kDouyinRoute, douyin_reply(30) + padding},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(source_name(c.source)));
        state_ = AppState();
        fill(c.source, c.route, c.whole);
        EXPECT_GT(list_.row_count(), 22);  // whole, the reply fills the list

        server_->cut_reply_after(c.route, c.whole.size() - padding.size() / 2);
        state_ = AppState();
        fill(c.source, c.route, c.whole);
        server_->cut_reply_after(c.route, std::string::npos);
        EXPECT_EQ(list_.row_count(), 0);
    }
}

TEST_F(HotSources, RealisticRepliesFillTheirLists) {
    for (HotSource source :
         {HotSource::weibo, HotSource::baidu, HotSource::toutiao, HotSource::douyin}) {
        state_ = AppState();
        state_.current_source = source;
        server_->set_reply(kWeiboRoute, read_fixture("weibo_hot.json"));
        server_->set_reply(kBaiduRoute, read_fixture("baidu_board.html"));
        server_->set_reply(kToutiaoRoute, read_fixture("toutiao_suggest.json"));
        server_->set_reply(kDouyinRoute, read_fixture("douyin_billboard.json"));
        load_source(source, list_, state_, server_->endpoints());
        SCOPED_TRACE(std::string(source_name(source)));
        EXPECT_GT(list_.row_count(), 22);
        EXPECT_TRUE(refreshed());
        for (int row = 0; row < list_.row_count(); ++row)
            EXPECT_FALSE(list_.cell_text(row, 1).empty()) << row;
        // Every title is clean program text: no escapes left, no stray UTF-8.
        EXPECT_EQ(utf8_from_gbk(list_.cell_text(0, 1)).find('%'), std::string::npos);
    }
}

TEST_F(HotSources, AHugeListIsCutAtFiveHundredRows) {
    fill(HotSource::weibo, kWeiboRoute, weibo_reply(2000));
    EXPECT_EQ(list_.row_count(), 500);
    EXPECT_EQ(list_.cell_text(499, 1), "T499");
}

TEST_F(HotSources, RowAndLabelAddresses) {
    const Endpoints endpoints = server_->endpoints();
    const std::string host = server_->host();
    state_.current_source = HotSource::weibo;
    fill(HotSource::weibo, kWeiboRoute,
         weibo_reply(23).replace(weibo_reply(23).find("T0"), 2, "春节 a+b&c"));
    // The title goes into the address exactly as it is.
    EXPECT_EQ(item_address(state_, list_, 0, endpoints),
              "http://" + host + "/weibo/" + VELMORA_GBK("春节 a+b&c"));
    state_.current_source = HotSource::baidu;
    EXPECT_EQ(item_address(state_, list_, 1, endpoints), "https://" + host + "/baidu?&wd=T1");
    EXPECT_EQ(item_address(state_, list_, 23, endpoints), "");
    state_.current_source = HotSource::none;
    EXPECT_EQ(item_address(state_, list_, 1, endpoints), "");

    const std::pair<HotSource, std::string> labels[] = {
        {HotSource::weibo, "https://" + host + "/top/summary?cate=realtimehot"},
        {HotSource::baidu, "http://" + host + "/buzz?b=1"},
        {HotSource::toutiao, "https://" + host + "/"},
        {HotSource::douyin, "https://" + host + "/hot"},
        {HotSource::none, ""},
        {HotSource{5}, ""},  // a number that names no source
    };
    for (const auto& [source, address] : labels)
        EXPECT_EQ(full_list_address(source, endpoints), address) << source_number(source);
}

TEST_F(HotSources, ToutiaoRowIsOpenedThroughTheSearchRequest) {
    fill(HotSource::toutiao, kToutiaoRoute, "\"word\":\"%E7%94%B2 x\"");
    ASSERT_EQ(list_.row_count(), 1);
    const Endpoints endpoints = server_->endpoints();

    server_->set_reply(kSearchRoute, read_fixture("toutiao_search.html"));
    const std::string first = item_address(state_, list_, 0, endpoints);
    EXPECT_EQ(first.rfind("http", 0), 0u) << first;
    EXPECT_EQ(first.find("&amp"), std::string::npos) << first;

    const std::string request = server_->last_request(kSearchRoute);
    EXPECT_NE(request.find("GET /search/?keyword=%E7%94%B2+%78&pd=synthesis&source=trending_list"
                           "&traffic_source=\r\n"),
              std::string::npos)
        << request;
    EXPECT_NE(request.find("Authorization: APPCODE 7e1b0c95a3f24d6880b9c2e4f17a5d03\r\n"),
              std::string::npos);
    EXPECT_NE(request.find("User-Agent: Mozilla/5.0 (Linux; U; Android 8.1.0; zh-cn; BLA-AL00"),
              std::string::npos);

    const std::pair<std::string, std::string> replies[] = {
        {read_fixture("toutiao_search_one.html"), ""},
        {"a url=http://one.example/1&amp b url=https%3A%2F%2Ftwo.example%2F2&amp",
         "http://one.example/1"},
        {"url=https%3A%2F%2Fa.example%2Fx%2By+z&amp;url=http://b&amp", "https://a.example/x+y+z"},
        {"", ""},
        // Only an absolute http(s) address with a host, without white space or
        // control characters, is opened.
        {"url=http://[::1]:8080/a&amp url=http://b&amp", "http://[::1]:8080/a"},
        {"url=https://a.example?q=1#x&amp url=http://b&amp", "https://a.example?q=1#x"},
        {"url=http -e x\n/../../etc/passwd&amp url=http://b&amp", ""},
        {"url=httpfile:///etc/passwd&amp url=http://b&amp", ""},
        {"url=http:///etc/passwd&amp url=http://b&amp", ""},
        {"url=http://&amp url=http://b&amp", ""},
        {"url=https://a.example/x y&amp url=http://b&amp", ""},
        {"url=https://a.example%0D%0A/x&amp url=http://b&amp", ""},
        {"url=https://a.example/%09x&amp url=http://b&amp", ""},
        {"url=https://a.example/%7Fx&amp url=http://b&amp", ""},
        {"url=http://user@evil.example/&amp url=http://b&amp", ""},
        {"url=http://a.example:80x/&amp url=http://b&amp", ""},
        {"url=http://-a.example/&amp url=http://b&amp", ""},
        {"url=http://[zz]/&amp url=http://b&amp", ""},
        // The address comes out as program text; the markers count only as
        // characters of their own: the trail byte of 謚 in GBK is "u", a
        // malformed byte before a marker is a character of its own, and
        // "%00" ends the decoded text.
        {"url=http://a.example/中😀&amp url=http://b&amp",
         "http://a.example/" + VELMORA_GBK("中") + "??"},
        {"謚rl=http://a.example/&amp url=http://b&amp url=http://c&amp", "http://b"},
        {"\xE4url=http://a.example/&amp\xE4url=http://b&amp", "http://a.example/"},
        {"url=http://a.example/&amp %00url=http://b&amp", ""},
        // The second result may overlap the first.
        {"url=http://a.example/url=http&amp", "http://a.example/url=http"},
    };
    for (const auto& [reply, address] : replies) {
        server_->set_reply(kSearchRoute, reply);
        EXPECT_EQ(item_address(state_, list_, 0, endpoints), address) << reply;
    }
}

TEST_F(HotSources, OpeningHandsTheAddressOverAsUtf8) {
    std::vector<std::string> opened;
    set_address_opener([&](const std::string& address) { opened.push_back(address); });
    state_.current_source = HotSource::weibo;
    fill(HotSource::weibo, kWeiboRoute,
         weibo_reply(23).replace(weibo_reply(23).find("T0"), 2, "春节"));
    open_item(state_, list_, 0, server_->endpoints());
    open_full_list(HotSource::douyin, server_->endpoints());
    open_full_list(HotSource{9}, server_->endpoints());
    set_address_opener({});
    EXPECT_EQ(opened, (std::vector<std::string>{"http://" + server_->host() + "/weibo/春节",
                                                "https://" + server_->host() + "/hot"}));
}

}  // namespace
}  // namespace velmora
