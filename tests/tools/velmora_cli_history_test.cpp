// velmora-cli and the list history: fetches of a changing list recorded, then
// read back by "history" and "trend"; a history it cannot use never fails a
// fetch.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "app/feature_settings.h"
#include "cli.h"
#include "data/json_document.h"
#include "data/program_text.h"
#include "net/encodings.h"
#include "platform/file_io.h"
#include "support/cli_run.h"
#include "support/foreign_lock.h"
#include "support/sample_server_suite.h"
#include "support/temp_folder.h"

namespace velmora {
namespace {

using testing::CliRun;

// Builds a reply for the suggest route with one entry per word, each with id "1" and the word
// pasted into the JSON unescaped; {"a","b"} gives
// {"data":[{"words":[{"id":"1","word":"a"},{"id":"1","word":"b"}]}]}.
std::string toutiao_reply(const std::vector<std::string>& words) {
    std::string reply = R"({"data":[{"words":[)";
    for (size_t i = 0; i < words.size(); ++i)
        reply += (i ? "," : "") + std::string(R"({"id":"1","word":")") + words[i] + "\"}";
    return reply + "]}]}";
}

// Splits at '\n' with getline, so a trailing newline adds no empty entry and empty text gives no
// lines; every line count below rests on this.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every test keeps its settings, feature and history files under folder_ and reaches the sources
// only through the sample server's endpoints.
class VelmoraCliHistory : public WithTempFolder<SampleServerSuite> {
  protected:
    void SetUp() override {
        context_.endpoints = server_->endpoints();
        context_.settings_file = folder_ / "newqz.ini";
        context_.features_file = folder_ / "features.ini";
        context_.history_file = folder_ / "history.sqlite";
        server_->set_reply_delay("/api/suggest_words/", 0);
    }

    // All calls share context_, so a later command reads the history that the earlier fetches
    // wrote.
    CliRun run(const std::vector<std::string>& args) {
        return testing::run_cli_captured(args, context_);
    }

    CliContext context_;
};

TEST_F(VelmoraCliHistory, FetchesAreRecordedAndReadBack) {
    // The third reply holds an escape sequence: shown escaped, kept as it is.
    server_->set_reply_sequence("/api/suggest_words/",
                                {toutiao_reply({"甲", "乙"}), toutiao_reply({"乙", "丙"}),
                                 toutiao_reply({"甲", "%1B[2J"})});
    // An empty stderr on each fetch shows that recording to a usable history adds no message.
    for (int i = 0; i < 3; ++i) {
        const CliRun fetch = run({"fetch", "toutiao"});
        ASSERT_EQ(fetch.code, 0) << fetch.err;
        EXPECT_EQ(fetch.err, "");
    }

    const CliRun history = run({"history", "toutiao"});
    ASSERT_EQ(history.code, 0) << history.err;
    const std::vector<std::string> lines = lines_of(history.out);
    // Three fills of two rows each give six lines, oldest fill first.
    ASSERT_EQ(lines.size(), 6u) << history.out;
    // lines[0] is rank 1 of the first fill; lines[5] is rank 2 of the third, its ESC byte printed
    // as the four characters "\x1b".
    EXPECT_NE(lines[0].find("\t1\t\t甲"), std::string::npos) << lines[0];
    EXPECT_NE(lines[5].find("\t2\t\t\\x1b[2J"), std::string::npos) << lines[5];
    EXPECT_EQ(lines[0].substr(0, 26), lines[1].substr(0, 26));  // one fill, one time

    const CliRun json = run({"history", "toutiao", "--json"});
    ASSERT_EQ(json.code, 0) << json.err;
    JsonDocument document;
    ASSERT_TRUE(document.parse(utf8_to_text(json.out))) << json.out;
    // The JSON form has one array entry per fill, each with a "rows" array; there the title keeps
    // the raw ESC byte and the rank is the text "1".
    EXPECT_EQ(document.count(""), 3);
    EXPECT_EQ(document.get_text("[2].rows[1].title"), "\x1b[2J");
    EXPECT_EQ(document.get_text("[1].rows[0].rank"), "1");
    // get_text gives titles in GBK, so the expected UTF-8 word is converted first.
    EXPECT_EQ(document.get_text("[0].rows[1].title"), gbk_from_utf8("乙"));

    // Only fills at or after the time; none in the future.
    EXPECT_EQ(lines_of(run({"history", "toutiao", "--since", "1h"}).out).size(), 6u);
    // A --since later than every fill is not an error: exit 0 and no output at all.
    const CliRun future = run({"history", "toutiao", "--since", "2999-01-01T00:00Z"});
    EXPECT_EQ(future.code, 0);
    EXPECT_EQ(future.out, "");
    // weibo was never fetched, so its JSON history is an empty array.
    EXPECT_EQ(run({"history", "weibo", "--json"}).out, "[]\n");

    // 甲 is in fills one and three but not in two, so it has two stays with best rank 1, and the
    // third fill still holds it.
    const CliRun trend = run({"trend", "甲"});
    ASSERT_EQ(trend.code, 0) << trend.err;
    const std::vector<std::string> trend_lines = lines_of(trend.out);
    ASSERT_GE(trend_lines.size(), 1u);
    EXPECT_EQ(trend_lines[0].rfind("toutiao: first seen ", 0), 0u) << trend.out;
    EXPECT_NE(trend.out.find("best rank 1, on the list 0s in 2 stays, still on the list"),
              std::string::npos)
        << trend.out;

    // Without --exact the full-width comma splits the text into two titles followed together: 甲 at
    // rank 1 in fills one and three, 丙 at rank 2 in fill two, so together they never leave the
    // list, giving one stay and three ranks, the middle one 2.
    const CliRun trend_json = run({"trend", "甲，丙", "--json"});
    ASSERT_EQ(trend_json.code, 0) << trend_json.err;
    ASSERT_TRUE(document.parse(utf8_to_text(trend_json.out))) << trend_json.out;
    EXPECT_EQ(document.count("titles"), 2);
    EXPECT_EQ(document.get_text("sources[0].source"), "toutiao");
    EXPECT_EQ(document.get_text("sources[0].stays"), "1");
    EXPECT_EQ(document.count("sources[0].ranks"), 3);
    EXPECT_EQ(document.get_text("sources[0].ranks[1].rank"), "2");
    EXPECT_EQ(document.get_text("sources[0].on_list_now"), "true");

    // With --exact the whole text, comma included, is one title, and no fill holds it.
    const CliRun exact = run({"trend", "--exact", "甲，丙", "--json"});
    EXPECT_EQ(exact.out, "{\"titles\":[],\n \"sources\":[]}\n");
    // A title found nowhere still exits 0; only stderr says so.
    const CliRun nothing = run({"trend", "丁"});
    EXPECT_EQ(nothing.code, 0);
    EXPECT_EQ(nothing.out, "");
    EXPECT_NE(nothing.err.find("no recorded list holds"), std::string::npos);
}

// With history off, the fetch succeeds without creating the history file, and "history" then fails
// with exit 1.
TEST_F(VelmoraCliHistory, HistoryOffRecordsNothing) {
    FeatureSettings off;
    off.history = false;
    ASSERT_TRUE(save_feature_settings(context_.features_file, off));
    server_->set_reply_sequence("/api/suggest_words/", {toutiao_reply({"甲"})});
    ASSERT_EQ(run({"fetch", "toutiao"}).code, 0);
    EXPECT_FALSE(std::filesystem::exists(context_.history_file));
    const CliRun history = run({"history", "toutiao"});
    EXPECT_EQ(history.code, 1);
    EXPECT_NE(history.err.find("cannot read the list history"), std::string::npos);
}

TEST_F(VelmoraCliHistory, AnUnusableHistoryNeverFailsAFetch) {
    server_->set_reply_sequence("/api/suggest_words/", {toutiao_reply({"甲", "乙"})});
    struct Case {
        const char* name;
        bool locked;
    };
    for (const Case& c : {Case{"damaged", false}, Case{"locked", true}}) {
        SCOPED_TRACE(c.name);
        // Each case starts with no history file, so the damaged file of one case cannot meet the
        // lock of the other.
        std::filesystem::remove(context_.history_file);
        std::optional<testing::ForeignLock> other;
        if (c.locked) {
            other.emplace(context_.history_file);
            ASSERT_TRUE(other->held());
        } else {
            ASSERT_TRUE(write_file_atomically(context_.history_file, std::string(5000, 'x')));
        }
        const CliRun fetch = run({"fetch", "toutiao"});
        EXPECT_EQ(fetch.code, 0);
        EXPECT_EQ(lines_of(fetch.out).size(), 2u);
        EXPECT_NE(fetch.err.find("list history is off for this run"), std::string::npos)
            << fetch.err;
        // The history warning is the only stderr line; the fetch reports nothing else.
        EXPECT_EQ(lines_of(fetch.err).size(), 1u) << fetch.err;
        const CliRun history = run({"history", "toutiao"});
        EXPECT_EQ(history.code, 1);
        // The damaged file must come through byte for byte: the fetch neither repairs nor replaces
        // it.
        if (other)
            other.reset();
        else
            EXPECT_TRUE(read_whole_file(context_.history_file) == std::string(5000, 'x'));
    }
}

// Each call must exit 2 with empty stdout and a message; trend takes one title argument and no
// --since, and the last title has no GBK form.
TEST_F(VelmoraCliHistory, BadArgumentsAreRefused) {
    const std::vector<std::vector<std::string>> cases = {
        {"history"},
        {"history", "nowhere"},
        {"history", "weibo", "--since"},
        {"history", "weibo", "--since", "yesterday"},
        {"history", "weibo", "extra"},
        {"trend"},
        {"trend", "a", "b"},
        {"trend", "a", "--since", "2h"},
        {"trend", "\xF0\x9F\x98\x80"},  // an emoji no GBK title holds
    };
    for (const auto& args : cases) {
        const CliRun refused = run(args);
        EXPECT_EQ(refused.code, 2) << args.size() << " " << args.back();
        EXPECT_EQ(refused.out, "");
        EXPECT_FALSE(refused.err.empty());
    }
    // The help text must show an example of the TIME value that --since takes.
    EXPECT_NE(run({"--help"}).out.find("TIME: 2026-12-01"), std::string::npos);
}

}  // namespace
}  // namespace velmora
