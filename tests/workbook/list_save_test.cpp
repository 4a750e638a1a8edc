/*
 * Checks the hot-list saving path end to end. auto_save_file_name and auto_save_path turn a
 * folder, a HotSource and a std::tm into a file name; list_snapshot turns a filled
 * MemoryHotListView into a header row plus text rows; save_list_to_workbook writes those rows as
 * an .xls that xlrd reads back. The fixture fills the list between begin_fill and finish_fill, and
 * calling begin_fill again empties it, which the tests use to get a header-only snapshot. The
 * failure cases check that a refused or failed save returns false and leaves neither the file nor
 * a temporary file behind.
 */
#include "workbook/list_save.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "data/program_text.h"
#include "hotlist/hot_list_view.h"
#include "support/temp_folder.h"
#include "workbook/xls_read_back.h"

namespace velmora {
namespace {

// The functions under test take and return GBK-encoded text, so every UTF-8 literal passes through
// here before it is handed over or compared.
std::string gbk(const char* utf8) {
    return gbk_from_utf8(utf8);
}

// Fills only the six fields the names use, with std::tm's offsets: at(2024, 3, 5, ...) stores
// tm_year 124 and tm_mon 2, and every other field stays zero.
std::tm at(int year, int month, int day, int hour, int minute, int second) {
    std::tm time{};
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return time;
}

TEST(AutoSaveFileName, SourceWordDateAndTrimmedTimeOfDay) {
    struct Case {
        const char* folder;  // UTF-8
        HotSource source;
        std::tm now;
        const char* name;  // UTF-8
    };
    // Trailing zero parts of the time are dropped and inner ones kept: 14:07:00 ends at "7分",
    // 14:00:00 at "14时", and midnight drops the time entirely, but 0:00:30 still reads "0时0分30秒".
    // Nothing is zero-padded, and the folder is joined with "/" even after a backslash path.
    const Case cases[] = {
        {"D:\\hot", HotSource::baidu, at(2024, 3, 5, 14, 7, 9),
         "D:\\hot/百度热点2024年3月5日14时7分9秒.xls"},
        {"D:\\hot", HotSource::baidu, at(2024, 3, 5, 14, 7, 0),
         "D:\\hot/百度热点2024年3月5日14时7分.xls"},
        {"D:\\hot", HotSource::baidu, at(2024, 3, 5, 9, 0, 5),
         "D:\\hot/百度热点2024年3月5日9时0分5秒.xls"},
        {"D:\\hot", HotSource::baidu, at(2024, 3, 5, 14, 0, 0),
         "D:\\hot/百度热点2024年3月5日14时.xls"},
        {"D:\\hot", HotSource::baidu, at(2024, 3, 5, 0, 5, 0),
         "D:\\hot/百度热点2024年3月5日0时5分.xls"},
        {"D:\\hot", HotSource::baidu, at(2024, 3, 5, 0, 0, 30),
         "D:\\hot/百度热点2024年3月5日0时0分30秒.xls"},
        {"/home/u/热榜", HotSource::douyin, at(2024, 3, 5, 0, 0, 0),
         "/home/u/热榜/抖音2024年3月5日.xls"},
        {"D:\\x", HotSource::weibo, at(2023, 12, 31, 23, 59, 59),
         "D:\\x/新浪微博2023年12月31日23时59分59秒.xls"},
        {"D:\\x", HotSource::toutiao, at(2025, 1, 1, 8, 30, 0),
         "D:\\x/今日头条2025年1月1日8时30分.xls"},
        // No source, no chosen folder: nothing to write.
        {"D:\\x", HotSource::none, at(2024, 3, 5, 14, 7, 9), ""},
        {"D:\\x", HotSource{5}, at(2024, 3, 5, 14, 7, 9), ""},
        {"请选择保存目录", HotSource::baidu, at(2024, 3, 5, 14, 7, 9), ""},
        {"", HotSource::baidu, at(2024, 3, 5, 14, 7, 9), ""},
    };
    for (const Case& c : cases) {
        // The file name comes back in GBK while the path's string() is UTF-8, hence gbk(c.name)
        // here and the bare literal on the path check.
        EXPECT_EQ(auto_save_file_name(gbk(c.folder), c.source, c.now), gbk(c.name))
            << c.folder << " " << source_number(c.source) << " -> " << c.name;
        EXPECT_EQ(auto_save_path(gbk(c.folder), c.source, c.now).string(), c.name);
    }
}

class ListSave : public TempFolderTest {
  protected:
    // Going by the expected snapshot below, tag 0 becomes "热", 1 "新", 2 "荐", 3 "沸", 4 "爆" and a
    // missing tag an empty cell; rank 0 is spelled "置顶", and 10 and 50 stay plain numbers.
    void SetUp() override {
        // Ranks 0..3 show a picture and no text; the badge column is a picture.
        const struct {
            int rank;
            const char* title;
            std::optional<int> tag;
        } rows[] = {
            {0, "置顶：两会开幕", 0},   {1, "第一条", 1},     {2, "第二条", std::nullopt},
            {3, "第三条", 4},           {4, "Ελληνικά €", 2}, {10, "0042", 3},
            {50, "最后", std::nullopt},
        };
        // begin_fill clears whatever was there, so each test starts from exactly these seven rows.
        list_.begin_fill();
        for (const auto& row : rows) {
            HotRow hot;
            hot.rank = row.rank;
            hot.title = gbk(row.title);
            hot.tag = row.tag;
            list_.append_row(hot);
        }
        list_.finish_fill();
    }

    // The folder's entries, names only.
    std::vector<std::string> entries(const std::filesystem::path& folder) const {
        // directory_iterator gives no order, which does not matter here because every caller
        // compares against at most one name.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // state_ must stay declared before list_: members are built in declaration order, and list_ is
    // constructed from state_.
    AppState state_;
    MemoryHotListView list_{state_};
};

TEST_F(ListSave, SnapshotSpellsOutTheRankPicturesAndBadges) {
    // The list shows ranks 0..3 and the badges as pictures with empty cell
    // text; the workbook holds the rank number and the badge's word.
    const std::vector<std::vector<std::string>> expected = {
        {gbk("序号"), gbk("热点"), gbk("状态")},
        {gbk("置顶"), gbk("置顶：两会开幕"), gbk("热")},
        {"1", gbk("第一条"), gbk("新")},
        {"2", gbk("第二条"), ""},
        {"3", gbk("第三条"), gbk("爆")},
        {"4", gbk("Ελληνικά €"), gbk("荐")},
        {"10", "0042", gbk("沸")},
        {"50", gbk("最后"), ""},
    };
    // Header plus one row per list row, with three cells in each.
    EXPECT_EQ(list_snapshot(list_), expected);
    // begin_fill without finish_fill already empties the list, so the snapshot falls back to the
    // header row alone.
    list_.begin_fill();
    EXPECT_EQ(list_snapshot(list_), std::vector<std::vector<std::string>>{expected[0]});
}

TEST_F(ListSave, WritesTheListUnderTheAutoSaveName) {
    const std::filesystem::path folder = folder_ / "热榜存档";
    std::filesystem::create_directory(folder);
    // The folder goes in as GBK text, and the file then appears on disk under its UTF-8 name, as
    // the entries check shows.
    const std::filesystem::path file =
        auto_save_path(gbk((folder.string()).c_str()), HotSource::baidu, at(2024, 3, 5, 14, 7, 0));
    const auto snapshot = list_snapshot(list_);
    ASSERT_TRUE(save_list_to_workbook(file, snapshot));
    EXPECT_EQ(entries(folder), std::vector<std::string>{"百度热点2024年3月5日14时7分.xls"});

    const std::optional<JsonDocument> found = read_back_xls(file);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->get_text("warnings"), "");
    // xlrd must find as many rows as the snapshot holds, and every cell as text in the "@" format.
    ASSERT_EQ(found->count("cells"), static_cast<int>(snapshot.size()));
    for (size_t r = 0; r < snapshot.size(); ++r) {
        for (size_t c = 0; c < 3; ++c) {
            const std::string cell = "cells[" + std::to_string(r) + "][" + std::to_string(c) + "]";
            EXPECT_EQ(found->get_text(cell + ".value"), snapshot[r][c]) << cell;
            EXPECT_EQ(found->get_text(cell + ".format"), "@") << cell;
        }
    }
    // Ranks stay text, not numbers, also those the list shows as pictures.
    EXPECT_EQ(found->get_text("cells[2][0].value"), "1");
    // Row 2 holds rank "1", since row 0 is the header and row 1 the "置顶" row; "0042" in row 6
    // keeps its leading zeros because it is stored as text.
    EXPECT_EQ(found->get_text("cells[2][0].type"), "text");
    EXPECT_EQ(found->get_text("cells[2][2].value"), gbk("新"));
    EXPECT_EQ(found->get_text("cells[5][0].type"), "text");
    EXPECT_EQ(found->get_text("cells[6][1].value"), "0042");
    EXPECT_EQ(found->get_text("cells[6][1].type"), "text");

    // An empty list still gives the header row.
    list_.begin_fill();
    // With the list emptied, the workbook still holds the header row, in the "@" format down to
    // its last cell.
    const std::filesystem::path empty_file = folder / "empty.xls";
    ASSERT_TRUE(save_list_to_workbook(empty_file, list_snapshot(list_)));
    const std::optional<JsonDocument> header_only = read_back_xls(empty_file);
    ASSERT_TRUE(header_only);
    EXPECT_EQ(header_only->count("cells"), 1);
    EXPECT_EQ(header_only->get_text("cells[0][2].value"), gbk("状态"));
    EXPECT_EQ(header_only->get_text("cells[0][2].format"), "@");
}

TEST_F(ListSave, FailuresReturnFalseAndLeaveNoFile) {
    const auto snapshot = list_snapshot(list_);
    const std::tm now = at(2024, 3, 5, 14, 7, 9);
    const std::filesystem::path folder = folder_;

    // The name is built for a folder that does not exist, so only the write itself can fail.
    EXPECT_FALSE(save_list_to_workbook(
        auto_save_path(gbk((folder / "missing").string().c_str()), HotSource::weibo, now),
        snapshot));
    // The placeholder folder text gives an empty name, as in the cases above, so the save is
    // refused; the last check confirms nothing was written under that text.
    EXPECT_FALSE(save_list_to_workbook(auto_save_path(gbk("请选择保存目录"), HotSource::weibo, now),
                                       snapshot));
    // An empty path and a path ending in a separator both have no file name to write.
    EXPECT_FALSE(save_list_to_workbook({}, snapshot));
    EXPECT_FALSE(save_list_to_workbook(folder / "", snapshot));
    // A folder standing where the file would go: the temporary file is
    // written and must be removed again.
    std::filesystem::create_directory(folder / "taken.xls");
    EXPECT_FALSE(save_list_to_workbook(folder / "taken.xls", snapshot));
    // Only the blocking folder remains, so the temporary file written beside it was removed.
    EXPECT_EQ(entries(folder), std::vector<std::string>{"taken.xls"});

    // Permissions do not stop the superuser.
    if (::geteuid() != 0) {
        // A folder set to 0555, with read and search but no write permission, must refuse the
        // file.
        const std::filesystem::path locked = folder / "locked";
        std::filesystem::create_directory(locked);
        ::chmod(locked.c_str(), 0555);
        EXPECT_FALSE(save_list_to_workbook(
            auto_save_path(gbk(locked.string().c_str()), HotSource::weibo, now), snapshot));
        // Nothing at all, not even a temporary file, is left inside the locked folder.
        EXPECT_TRUE(entries(locked).empty());
        ::chmod(locked.c_str(), 0755);
    }
    // Nothing was created where the placeholder folder text would point.
    EXPECT_FALSE(std::filesystem::exists("请选择保存目录"));
}

}  // namespace
}  // namespace velmora
