// "velmora-cli watch" against the sample-source server, its lists changed
// between rounds.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/settings_file.h"
#include "cli.h"
#include "data/json_document.h"
#include "data/program_text.h"
#include "net/encodings.h"
#include "support/sample_server_suite.h"
#include "support/temp_folder.h"

namespace velmora {
namespace {

// Routes the sample server answers for the weibo and baidu fetches; the tests swap their replies
// between rounds.
constexpr char kWeiboRoute[] = "/2/guest/page";
constexpr char kBaiduRoute[] = "/board";

// A Weibo reply listing `titles` (UTF-8, JSON-escaped) after the pinned entry
// and before enough filler to count as a list.
std::string weibo_reply(const std::vector<std::string>& titles) {
    // The pinned entry takes row 0, so titles are ranked from 1 in the order given: for {"old
    // storm","南方暴雨"}, 南方暴雨 is rank 2.
    std::string entries = "{\"desc\":\"pinned\"}";
    for (const std::string& title : titles) entries += ",{\"desc\":\"" + title + "\"}";
    for (int k = 0; k < 25; ++k) entries += ",{\"desc\":\"W" + std::to_string(k) + "\"}";
    return "{\"cards\":[{\"card_group\":[" + entries + "]}]}";
}

// B0 comes first, so the first title is rank 1, as in "baidu\t1\tstorm at sea".
std::string baidu_reply(const std::vector<std::string>& titles) {
    std::string entries = "{\"word\":\"B0\"}";
    for (const std::string& title : titles) entries += ",{\"word\":\"" + title + "\"}";
    return "<!--s-data:{\"data\":{\"cards\":[{\"content\":[" + entries +
           "]}]}}--> <div class=\"bg-wrapper\">";
}

// code stays -1 unless run_cli returns; rounds[k] and pauses[k] belong to round k.
struct WatchRun {
    int code = -1;
    std::vector<std::string> rounds;  // what was printed by the end of each round
    std::string err;
    std::vector<int> pauses;
};

class CliWatch : public WithTempFolder<SampleServerSuite> {
  protected:
    void SetUp() override {
        context_.endpoints = server_->endpoints();
        context_.settings_file = folder_ / "newqz.ini";
        server_->set_reply(kWeiboRoute, weibo_reply({}));
        server_->set_reply(kBaiduRoute, baidu_reply({}));
    }

    // Runs "watch" for as many rounds as `between` has steps; step k runs
    // after round k and prepares round k + 1.
    WatchRun watch(const std::vector<std::string>& args,
                   const std::vector<std::function<void()>>& between) {
        std::ostringstream out, err;
        WatchRun run;
        size_t round = 0;
        // Called after each round: it stores and clears what the round printed and records the
        // pause, then runs the next step and goes on, or after the last step returns false to end
        // the watch. With n steps there are n + 1 rounds and n + 1 pauses.
        context_.pause_between_rounds = [&](int seconds) {
            run.rounds.push_back(out.str());
            out.str("");
            run.pauses.push_back(seconds);
            if (round == between.size()) return false;
            between[round++]();
            return true;
        };
        // out, err and run are captured by reference; run_cli returns before they go out of scope.
        run.code = run_cli(args, context_, out, err);
        run.err = err.str();
        return run;
    }

    CliContext context_;
};

// Round 0 only notes what matches. Round 1 prints 南方暴雨 and the escaped title but not "old storm",
// seen before; round 2 prints baidu's new title. In round 4 the fetch fails and nothing prints; in
// round 5 南方暴雨, gone in round 3, is printed as a new stay, while the escaped title, held through
// the failed round, is not.
TEST_F(CliWatch, PrintsEachNewlyMatchingTopicOncePerStay) {
    server_->set_reply(kWeiboRoute, weibo_reply({"old storm"}));
    const auto weibo = [this](std::vector<std::string> titles) {
        return [this, titles] { server_->set_reply(kWeiboRoute, weibo_reply(titles)); };
    };
    const WatchRun run =
        watch({"watch", "--keywords", "storm，暴雨", "--interval", "45"},
              {
                  weibo({"old storm", "南方暴雨", "a storm\\u001b[2J"}),
                  [this] { server_->set_reply(kBaiduRoute, baidu_reply({"storm at sea"})); },
                  weibo({"old storm", "a storm\\u001b[2J"}),                // 南方暴雨 leaves
                  [this] { server_->set_reply(kWeiboRoute, "not json"); },  // a failed fetch
                  weibo({"old storm", "南方暴雨", "a storm\\u001b[2J"}),    // and comes back
              });
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.rounds, (std::vector<std::string>{
                              "",  // the first look is quiet
                              "weibo\t2\t南方暴雨\nweibo\t3\ta storm\\x1b[2J\n",
                              "baidu\t1\tstorm at sea\n",
                              "",
                              "",
                              "weibo\t2\t南方暴雨\n",
                          }));
    // Five steps give six rounds, each pause the 45 of --interval.
    EXPECT_EQ(run.pauses, std::vector<int>(6, 45));
    EXPECT_EQ(run.err, "");
}

TEST_F(CliWatch, JsonLinesAndTheFirstLookOnRequest) {
    // The title holds escaped quotes; the output line escapes them again for its own JSON.
    server_->set_reply(kBaiduRoute, baidu_reply({"storm \\\"x\\\""}));
    // Douyin cannot be reached: said on stderr, the others go on.
    context_.endpoints.douyin_creator = "127.0.0.1:1";
    // An empty step list means one round; --initial makes that first round print its matches.
    const WatchRun run = watch({"watch", "--json", "--initial", "--keywords", "storm"}, {});
    ASSERT_EQ(run.code, 0) << run.err;
    ASSERT_EQ(run.rounds.size(), 1u);
    EXPECT_EQ(run.rounds[0],
              "{\"source\":\"baidu\",\"rank\":\"1\",\"title\":\"storm \\\"x\\\"\"}\n");
    JsonDocument document;
    ASSERT_TRUE(document.parse(utf8_to_text(run.rounds[0])));
    EXPECT_EQ(document.get_text("title"), "storm \"x\"");
    EXPECT_EQ(run.err, "velmora-cli: no reply from douyin\n");
}

TEST_F(CliWatch, DefaultsComeFromTheSettingsFile) {
    SettingsRecord record;
    record.keyword_watch = true;
    record.keywords = VELMORA_GBK("暴雨");
    // keyword_watch lets the file's keywords stand in for --keywords, and auto_refresh lets its
    // period stand in for --interval.
    record.auto_refresh = true;
    record.auto_refresh_seconds = 120;
    ASSERT_TRUE(write_settings_file(context_.settings_file, record));
    server_->set_reply(kWeiboRoute, weibo_reply({"暴雨"}));
    WatchRun run = watch({"watch", "--initial"}, {});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.rounds, std::vector<std::string>{"weibo\t1\t暴雨\n"});
    EXPECT_EQ(run.pauses, std::vector<int>{120});

    record.auto_refresh = false;  // no refresh period: a minute
    ASSERT_TRUE(write_settings_file(context_.settings_file, record));
    EXPECT_EQ(watch({"watch"}, {}).pauses, std::vector<int>{60});

    record.keyword_watch = false;
    ASSERT_TRUE(write_settings_file(context_.settings_file, record));
    // With keyword_watch off the file gives no keywords, and without --keywords the run is refused
    // with exit 2.
    run = watch({"watch"}, {});
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("no keywords"), std::string::npos) << run.err;
}

TEST_F(CliWatch, BadArgumentsAreRefusedBeforeAnyRequest) {
    // 29 and 86401 lie outside the interval range, "1e3" is not read as a number, and empty or
    // unencodable keywords and an unknown flag are refused.
    const std::vector<std::string> refused[] = {
        {"watch", "--keywords", "storm", "--interval", "29"},
        {"watch", "--keywords", "storm", "--interval", "86401"},
        {"watch", "--keywords", "storm", "--interval", "1e3"},
        {"watch", "--keywords", "storm", "--interval"},
        {"watch", "--keywords", ""},
        {"watch", "--keywords", "😀"},  // GBK cannot hold it
        {"watch", "--keywords", "storm", "--loud"},
    };
    for (const std::vector<std::string>& args : refused) {
        const WatchRun run = watch(args, {});
        EXPECT_EQ(run.code, 2) << ::testing::PrintToString(args);
        // Empty rounds mean that the pause hook never ran: no round was fetched.
        EXPECT_TRUE(run.rounds.empty()) << ::testing::PrintToString(args);
        EXPECT_FALSE(run.err.empty());
    }
}

}  // namespace
}  // namespace velmora
