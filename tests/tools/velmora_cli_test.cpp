// The command-line companion against the sample-source server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/settings_file.h"
#include "cli.h"
#include "data/json_document.h"
#include "data/program_text.h"
#include "net/encodings.h"
#include "support/cli_run.h"
#include "support/sample_server_suite.h"
#include "support/temp_folder.h"
#include "workbook/xls_read_back.h"

namespace velmora {
namespace {

using testing::CliRun;

// Serves fixture pages on the baidu and weibo routes, so those fetches see the same lists in every
// test unless a test sets its own reply; only the settings file path is set, inside folder_.
class VelmoraCli : public WithTempFolder<SampleServerSuite> {
  protected:
    void SetUp() override {
        context_.endpoints = server_->endpoints();
        context_.settings_file = folder_ / "newqz.ini";
        server_->set_reply("/board", read_fixture("baidu_board.html"));
        server_->set_reply("/2/guest/page", read_fixture("weibo_hot.json"));
    }

    // Returns the exit code, stdout and stderr of one CLI call together, run with the fixture's
    // context.
    CliRun run(const std::vector<std::string>& args) {
        return testing::run_cli_captured(args, context_);
    }

    CliContext context_;
};

// The same split as in the history tests: no entry for a trailing newline, none for empty text.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Text rows are tab-separated: row number, rank as shown, badge, highlight, title. Row 0 is the
// pinned entry with rank "TOP", so from row 1 on the row number and the rank agree.
TEST_F(VelmoraCli, FetchPrintsTheBoardAsTheListShowsIt) {
    const CliRun plain = run({"fetch", "baidu"});
    ASSERT_EQ(plain.code, 0) << plain.err;
    const std::vector<std::string> lines = lines_of(plain.out);
    ASSERT_GT(lines.size(), 22u);
    EXPECT_EQ(lines[0].rfind("0\tTOP\t", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("1\t1\t", 0), 0u) << lines[1];
    EXPECT_EQ(lines[4].rfind("4\t4\t", 0), 0u) << lines[4];

    // Source names are matched without regard to case, and the JSON array has exactly one entry
    // per text line, the pinned one first.
    const CliRun json = run({"fetch", "BAIDU", "--json"});
    ASSERT_EQ(json.code, 0) << json.err;
    JsonDocument document;
    ASSERT_TRUE(document.parse(utf8_to_text(json.out)));
    EXPECT_EQ(document.count(""), static_cast<int>(lines.size()));
    EXPECT_EQ(document.get_text("[0].rank"), "TOP");
    EXPECT_FALSE(document.get_text("[0].detail").empty());
}

// hotTag "3" shows as 热 and "1" as 新 in the badge column; with keyword_watch on, only the title
// holding 华为 gets "*" in the highlight column.
TEST_F(VelmoraCli, KeywordsOfTheSettingsFileHighlightRows) {
    server_->set_reply("/board",
                       "<!--s-data:{\"data\":{\"cards\":[{\"content\":[{\"word\":\"苹果发布会\","
                       "\"hotTag\":\"3\"},{\"word\":\"华为新机\",\"hotTag\":\"1\"}]}]}}"
                       "--> <div class=\"bg-wrapper\">");
    SettingsRecord record;
    record.keyword_watch = true;
    // The record holds keywords in GBK, so the literal goes through VELMORA_GBK.
    record.keywords = VELMORA_GBK("华为");
    ASSERT_TRUE(write_settings_file(context_.settings_file, record));
    const CliRun result = run({"fetch", "baidu"});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(lines_of(result.out),
              (std::vector<std::string>{"0\tTOP\t热\t\t苹果发布会", "1\t1\t新\t*\t华为新机"}));
}

TEST_F(VelmoraCli, OpenPrintsTheAddressOfARow) {
    const CliRun result = run({"open", "weibo", "1"});
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.out.rfind("http://" + server_->host() + "/weibo/", 0), 0u) << result.out;

    // Row 900 is past the end of the fetched list, which only the fetch can show: a run-time
    // failure, exit 1, with a message mentioning rows.
    const CliRun beyond = run({"open", "weibo", "900"});
    EXPECT_EQ(beyond.code, 1);
    EXPECT_NE(beyond.err.find("rows"), std::string::npos);
}

TEST_F(VelmoraCli, SettingsShowPrintsTheThirteenFields) {
    SettingsRecord record;
    record.current_source = 3;
    record.auto_refresh = true;
    record.auto_refresh_seconds = 45;
    record.keywords = VELMORA_GBK("苹果，华为");
    record.save_folder = "/home/user/lists";
    record.window_alpha = 128;
    // A file other than context_.settings_file, so show reads the path given as its argument.
    const std::filesystem::path file = folder_ / "other.ini";
    ASSERT_TRUE(write_settings_file(file, record));
    const CliRun result = run({"settings", "show", file.string()});
    ASSERT_EQ(result.code, 0) << result.err;
    // All 13 fields print as "name: value" in a fixed order; fields the test left alone show the
    // record's defaults, such as auto_save_minutes 10, and keywords come out as UTF-8.
    EXPECT_EQ(result.out,
              "current_source: 3\nauto_refresh: true\nauto_refresh_seconds: 45\n"
              "keyword_watch: false\nkeywords: 苹果，华为\nwindow_alpha: 128\n"
              "reserved_flag: false\ndock_at_edge: false\nauto_save: false\n"
              "save_folder: /home/user/lists\nauto_save_minutes: 10\nalways_on_top: false\n"
              "show_in_taskbar: true\n");
}

TEST_F(VelmoraCli, SettingsSetChangesOneField) {
    const std::string file = (folder_ / "set.ini").string();
    // A missing file starts from the defaults.
    ASSERT_EQ(run({"settings", "set", "dock_at_edge", "true", file}).code, 0);
    ASSERT_EQ(run({"settings", "set", "keywords", "苹果，华为", file}).code, 0);
    ASSERT_EQ(run({"settings", "set", "window_alpha", "128", file}).code, 0);
    // Three calls changed three fields; current_source 1 and show_in_taskbar true are defaults
    // kept through every write.
    const SettingsFileContent content = read_settings_file(file);
    ASSERT_EQ(content.state, SettingsFileState::valid);
    EXPECT_TRUE(content.record.dock_at_edge);
    EXPECT_EQ(content.record.keywords, VELMORA_GBK("苹果，华为"));
    EXPECT_EQ(content.record.window_alpha, 128);
    EXPECT_EQ(content.record.current_source, 1);
    EXPECT_TRUE(content.record.show_in_taskbar);

    // Each is refused with exit 2: a boolean spelled "yes", a negative alpha, a "|" in keywords,
    // an unknown field.
    const std::vector<std::string> refused[] = {
        {"settings", "set", "dock_at_edge", "yes", file},
        {"settings", "set", "window_alpha", "-3", file},
        {"settings", "set", "keywords", "a|b", file},
        {"settings", "set", "colour", "red", file},
    };
    for (const auto& args : refused) EXPECT_EQ(run(args).code, 2) << args[2] << " " << args[3];
    // The keywords set earlier survive, so a refused call leaves the file as it was.
    EXPECT_EQ(read_settings_file(file).record.keywords, VELMORA_GBK("苹果，华为"));
}

// Numbers the settings window could not produce are refused with the range,
// and the file keeps its value; the edges of each range are taken.
TEST_F(VelmoraCli, SettingsSetKeepsNumbersInTheWindowsRanges) {
    const std::string file = (folder_ / "ranges.ini").string();
    struct Case {
        const char* field;
        const char* value;
        const char* range;  // empty: accepted
    };
    const Case cases[] = {
        {"current_source", "7", "1 to 4"},
        {"current_source", "0", "1 to 4"},
        {"current_source", "4", ""},
        {"window_alpha", "999", "0 to 255"},
        {"window_alpha", "256", "0 to 255"},
        {"window_alpha", "0", ""},
        {"auto_refresh_seconds", "29", "0 or 30 to 2147483"},
        {"auto_refresh_seconds", "2147484", "0 or 30 to 2147483"},
        {"auto_refresh_seconds", "0", ""},
        {"auto_refresh_seconds", "030", ""},
        {"auto_save_minutes", "0", "1 to 35791"},
        {"auto_save_minutes", "35792", "1 to 35791"},
        {"auto_save_minutes", "35791", ""},
        {"always_on_top", "1", "true or false"},
    };
    // Every case writes to the same file in order, so each field ends with its last accepted
    // value: current_source 4, window_alpha 0, auto_save_minutes 35791, and auto_refresh_seconds
    // 30 because "030" is read as decimal 30 after "0".
    for (const Case& c : cases) {
        const CliRun result = run({"settings", "set", c.field, c.value, file});
        if (*c.range == 0) {
            EXPECT_EQ(result.code, 0) << c.field << " " << c.value << ": " << result.err;
            continue;
        }
        EXPECT_EQ(result.code, 2) << c.field << " " << c.value;
        // A refusal names the allowed range in parentheses, such as "(0 to 255)".
        EXPECT_NE(result.err.find(std::string("(") + c.range + ")"), std::string::npos)
            << result.err;
    }
    const SettingsRecord record = read_settings_file(file).record;
    EXPECT_EQ(record.current_source, 4);
    EXPECT_EQ(record.window_alpha, 0);
    EXPECT_EQ(record.auto_refresh_seconds, 30);
    EXPECT_EQ(record.auto_save_minutes, 35791);
    // always_on_top stays false because "1" is refused; only true or false are taken.
    EXPECT_FALSE(record.always_on_top);
}

// Titles carrying terminal controls come out escaped, one row per line, also
// inside the address a row opens; JSON output escapes them its own way.
TEST_F(VelmoraCli, TextOutputEscapesControlCharacters) {
    // Printed raw, the CR LF and tab in the first title would start a line that looks like a row
    // "9 TOP"; escaped as \x0d\x0a\x09, with the backslash doubled, the row stays one line.
    server_->set_reply("/board",
                       "<!--s-data:{\"data\":{\"cards\":[{\"content\":["
                       "{\"word\":\"a\\u001b]0;owned\\u0007b\\r\\n9\\tTOP\\u007f\\\\x\"},"
                       "{\"word\":\"\\u001b[2J清\"}]}]}}"
                       "--> <div class=\"bg-wrapper\">");
    const CliRun plain = run({"fetch", "baidu"});
    ASSERT_EQ(plain.code, 0) << plain.err;
    EXPECT_EQ(
        lines_of(plain.out),
        (std::vector<std::string>{"0\tTOP\t\t\ta\\x1b]0;owned\\x07b\\x0d\\x0a9\\x09TOP\\x7f\\\\x",
                                  "1\t1\t\t\t\\x1b[2J清"}));

    // open escapes the title the same way inside the wd query of the address.
    const CliRun opened = run({"open", "baidu", "0"});
    ASSERT_EQ(opened.code, 0) << opened.err;
    EXPECT_EQ(opened.out, "https://" + server_->host() +
                              "/baidu?&wd=a\\x1b]0;owned\\x07b\\x0d\\x0a9\\x09TOP\\x7f\\\\x\n");

    const CliRun json = run({"fetch", "baidu", "--json"});
    ASSERT_EQ(json.code, 0) << json.err;
    // No raw ESC byte reaches stdout, yet the parsed title holds it: the JSON escaping decodes
    // back to the original GBK title.
    EXPECT_EQ(json.out.find('\x1b'), std::string::npos);
    JsonDocument document;
    ASSERT_TRUE(document.parse(utf8_to_text(json.out)));
    EXPECT_EQ(document.get_text("[1].title"), "\x1b[2J" + VELMORA_GBK("清"));
}

TEST_F(VelmoraCli, SaveWritesTheFetchedListAsAWorkbook) {
    const CliRun fetched = run({"fetch", "baidu"});
    ASSERT_EQ(fetched.code, 0) << fetched.err;
    const std::vector<std::string> lines = lines_of(fetched.out);
    // A non-ASCII folder name, so the path handling of save is tested beyond ASCII.
    const std::filesystem::path folder = folder_ / "热榜存档";
    std::filesystem::create_directory(folder);

    const CliRun saved = run({"save", "baidu", folder.string()});
    ASSERT_EQ(saved.code, 0) << saved.err;
    // save fetches the list itself and prints one line, the path of the workbook it wrote into the
    // given folder.
    ASSERT_EQ(lines_of(saved.out).size(), 1u) << saved.out;
    const std::filesystem::path file = lines_of(saved.out)[0];
    EXPECT_EQ(file.parent_path(), folder);
    const std::string name = file.filename().string();
    EXPECT_EQ(name.rfind("百度热点20", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".xls") << name;
    ASSERT_TRUE(std::filesystem::is_regular_file(file));

    const std::optional<JsonDocument> found = read_back_xls(file);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->get_text("warnings"), "");
    // One header row, then one workbook row per fetched line; column 1 of the header is 热点.
    ASSERT_EQ(found->count("cells"), static_cast<int>(lines.size()) + 1);
    EXPECT_EQ(found->get_text("cells[0][1].value"), VELMORA_GBK("热点"));
    for (size_t i = 0; i < lines.size(); ++i) {
        // row, rank as shown, badge, highlight, title
        std::vector<std::string> fields;
        std::istringstream line(lines[i]);
        for (std::string field; std::getline(line, field, '\t');) fields.push_back(field);
        ASSERT_EQ(fields.size(), 5u) << lines[i];
        // The ranks and badges the list shows as pictures are spelled out.
        const std::string rank = fields[1] == "TOP" ? VELMORA_GBK("置顶") : fields[1];
        const std::string row = "cells[" + std::to_string(i + 1) + "]";
        // Workbook columns run rank, title, badge, unlike the text order; all hold GBK text, and
        // the rank cell carries the "@" text format.
        EXPECT_EQ(found->get_text(row + "[0].value"), rank) << lines[i];
        EXPECT_EQ(found->get_text(row + "[1].value"), gbk_from_utf8(fields[4])) << lines[i];
        EXPECT_EQ(found->get_text(row + "[2].value"), gbk_from_utf8(fields[2])) << lines[i];
        EXPECT_EQ(found->get_text(row + "[0].format"), "@");
    }

    // An empty reply on the suggest route makes the toutiao fetch fail.
    server_->set_reply("/api/suggest_words/", "");
    const struct {
        std::vector<std::string> args;
        int code;
        std::string message;
    } failures[] = {
        {{"save", "baidu"}, 2, "usage:"},
        {{"save", "twitter", folder.string()}, 2, "unknown source"},
        {{"save", "baidu", (folder_ / "missing").string()}, 1, "no folder at"},
        {{"save", "baidu", "请选择保存目录"}, 1, "no save folder"},
        {{"save", "toutiao", folder.string()}, 1, "no reply from toutiao"},
    };
    // Argument faults exit 2; faults found while running (no such folder, the prompt text in place
    // of a folder, no reply) exit 1.
    for (const auto& failure : failures) {
        const CliRun result = run(failure.args);
        EXPECT_EQ(result.code, failure.code) << result.err;
        EXPECT_NE(result.err.find(failure.message), std::string::npos) << result.err;
    }
    // Exactly one file in the folder after all the failures: no failed save leaves a workbook
    // behind.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files += !entry.is_directory();
    EXPECT_EQ(files, 1u);
}

TEST_F(VelmoraCli, FailuresSayWhyAndExitNonZero) {
    // A settings file that cannot be read as one, for the "not a readable settings file" case.
    std::ofstream(folder_ / "garbage.ini", std::ios::binary) << "not enciphered at all";
    server_->set_reply("/api/suggest_words/", "");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    };
    // Exit 2 marks arguments refused before any work and 1 failures met while running; a row of -1
    // is refused as an argument, while row 900 above could only fail after the fetch.
    const Case cases[] = {
        {{}, 2, "usage:"},
        {{"fetch"}, 2, "usage:"},
        {{"fetch", "twitter"}, 2, "unknown source"},
        {{"open", "weibo", "-1"}, 2, "row number"},
        {{"frobnicate"}, 2, "unknown command"},
        {{"fetch", "toutiao"}, 1, "no reply from toutiao"},
        {{"settings", "show"}, 1, "no settings file"},
        {{"settings", "show", (folder_ / "garbage.ini").string()},
         1,
         "not a readable settings file"},
    };
    for (const Case& c : cases) {
        const CliRun result = run(c.args);
        EXPECT_EQ(result.code, c.code) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}

}  // namespace
}  // namespace velmora
