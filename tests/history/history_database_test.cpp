// The history file itself: schema versions and migration, files it must not
// use (and must not touch), locks held by another program, pruning, and the
// bound on what one title may hold.
#include "history/history_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>

#include "data/program_text.h"
#include "history/trend_queries.h"
#include "platform/file_io.h"
#include "support/temp_folder.h"

namespace velmora {
namespace {

// A second connection to the file, as another program would hold it.
class Other {
  public:
    explicit Other(const std::filesystem::path& file) {
        sqlite3_open(reinterpret_cast<const char*>(file.u8string().c_str()), &db_);
    }
    ~Other() { sqlite3_close(db_); }
    Other(const Other&) = delete;
    Other& operator=(const Other&) = delete;
    int exec(const std::string& sql) {
        return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    }
    std::string text(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        std::string value;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char* bytes = sqlite3_column_text(statement, 0);
            if (bytes) value = reinterpret_cast<const char*>(bytes);
        }
        sqlite3_finalize(statement);
        return value;
    }

  private:
    sqlite3* db_ = nullptr;
};

FillRecord fill_of(HotSource source, HistoryTime time, std::vector<std::string> titles) {
    FillRecord fill;
    fill.source = source;
    fill.time = time;
    int rank = 1;
    for (std::string& title : titles) fill.rows.push_back({rank++, std::move(title), std::nullopt});
    return fill;
}

using HistoryFile = TempFolderTest;

TEST_F(HistoryFile, ANewFileIsInWalModeWithTheCurrentSchema) {
    const auto file = folder_ / "profile" / "history.sqlite";  // the folder is made too
    HistoryDatabase history;
    std::string why;
    ASSERT_TRUE(history.open(file, HistoryOpen::create, &why)) << why;
    ASSERT_EQ(history.record_fill(fill_of(HotSource::weibo, history_now(), {"a", "b"})),
              HistoryWrite::written);
    history.close();
    Other other(file);
    EXPECT_EQ(other.text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(other.text("PRAGMA user_version"), std::to_string(kHistorySchemaVersion));
    EXPECT_EQ(other.text("SELECT count(*) FROM sightings"), "2");
    // Opening only what exists finds it now, and nothing where there is none.
    EXPECT_TRUE(history.open(file, HistoryOpen::existing));
    EXPECT_FALSE(history.open(folder_ / "none.sqlite", HistoryOpen::existing, &why));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "none.sqlite"));
}

TEST_F(HistoryFile, AVersionOneFileIsMigratedWithItsFills) {
    const auto file = folder_ / "history.sqlite";
    const HistoryTime now_s = history_now() / 1000;
    const std::string title = VELMORA_GBK("春节假期");
    {
        // The first schema: titles in every row, times in seconds.
        Other old(file);
        ASSERT_EQ(
            old.exec("CREATE TABLE fills(id INTEGER PRIMARY KEY, source INTEGER NOT NULL,"
                     " time INTEGER NOT NULL);"
                     "CREATE TABLE sightings(fill INTEGER NOT NULL, position INTEGER NOT NULL,"
                     " rank INTEGER NOT NULL, title BLOB NOT NULL, badge INTEGER,"
                     " PRIMARY KEY(fill, position));"
                     "PRAGMA user_version = 1;"),
            SQLITE_OK);
        const std::string hex = [&] {
            std::string out;
            char digits[3];
            for (unsigned char c : title) {
                std::snprintf(digits, sizeof digits, "%02X", c);
                out += digits;
            }
            return out;
        }();
        const std::string t0 = std::to_string(now_s - 3600), t1 = std::to_string(now_s - 1800);
        ASSERT_EQ(old.exec("INSERT INTO fills VALUES(1, 1, " + t0 + "), (2, 1, " + t1 +
                           "), (3, 2, " + t1 +
                           ");"
                           "INSERT INTO sightings VALUES(1, 0, 1, X'" +
                           hex +
                           "', 0), (1, 1, 2, X'61', NULL),"
                           "(2, 0, 1, X'61', NULL), (2, 1, 3, X'" +
                           hex + "', 1), (3, 0, 7, X'" + hex + "', NULL);"),
                  SQLITE_OK);
    }
    HistoryDatabase history;
    std::string why;
    ASSERT_TRUE(history.open(file, HistoryOpen::existing, &why)) << why;
    const TopicTrend trend = topic_trend(history, {title, true});
    ASSERT_EQ(trend.sources.size(), 2u);
    EXPECT_EQ(trend.sources[0].first_seen, (now_s - 3600) * 1000);
    EXPECT_EQ(trend.sources[0].time_on_list, 1800 * 1000);
    EXPECT_EQ(trend.sources[0].best_rank, 1);
    EXPECT_EQ(trend.sources[1].best_rank, 7);
    const std::vector<RecordedFill> fills = recorded_fills(history, HotSource::weibo, 0);
    ASSERT_EQ(fills.size(), 2u);
    ASSERT_EQ(fills[1].rows.size(), 2u);
    EXPECT_EQ(fills[1].rows[0].title, "a");
    EXPECT_EQ(fills[1].rows[1].badge, 1);
    // Fills recorded after the migration go on from there.
    ASSERT_EQ(history.record_fill(fill_of(HotSource::weibo, history_now(), {title})),
              HistoryWrite::written);
    EXPECT_EQ(topic_trend(history, {title, true}).sources[0].ranks.size(), 3u);
    history.close();
    Other other(file);
    EXPECT_EQ(other.text("PRAGMA user_version"), std::to_string(kHistorySchemaVersion));
    EXPECT_EQ(other.text("SELECT count(*) FROM titles"), "2");
    EXPECT_EQ(other.text("PRAGMA integrity_check"), "ok");
}

TEST_F(HistoryFile, FilesItCannotUseAreLeftAsTheyAre) {
    struct Case {
        const char* name;
        std::string sql;    // makes the file through SQLite, or
        std::string bytes;  // these bytes
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"newer", "CREATE TABLE fills(x); PRAGMA user_version = 99;", {}, "newer"},
        {"foreign", "CREATE TABLE notes(text);", {}, "not a list history"},
        {"garbage", {}, std::string(4096, '\x5A'), "not a database"},
        {"cut header",
         {},
         std::string("SQLite format 3\0\x10\x00", 18) + std::string(50, '\0'),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder_ / (std::string(c.name) + ".sqlite");
        if (!c.sql.empty()) {
            Other maker(file);
            ASSERT_EQ(maker.exec(c.sql), SQLITE_OK);
        } else {
            ASSERT_TRUE(write_file_atomically(file, c.bytes));
        }
        const std::optional<std::string> before = read_whole_file(file);
        ASSERT_TRUE(before);
        HistoryDatabase history;
        std::string why;
        EXPECT_FALSE(history.open(file, HistoryOpen::create, &why));
        EXPECT_FALSE(history.is_open());
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_TRUE(read_whole_file(file) == before) << "the file was changed";
        EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));
    }
}

TEST_F(HistoryFile, AFileLockedByAnotherProgramIsWaitedForBriefly) {
    const auto file = folder_ / "history.sqlite";
    HistoryDatabase history;
    ASSERT_TRUE(history.open(file, HistoryOpen::create));
    history.set_lock_wait(std::chrono::milliseconds(100));

    // Another writer in the middle of a transaction: this write waits its
    // turn, gives up, and the next one goes through.
    Other other(file);
    ASSERT_EQ(other.exec("BEGIN EXCLUSIVE; INSERT INTO titles(text) VALUES('x');"), SQLITE_OK);
    std::string why;
    EXPECT_EQ(history.record_fill(fill_of(HotSource::weibo, history_now(), {"a"}), &why),
              HistoryWrite::skipped);
    EXPECT_NE(why.find("locked"), std::string::npos) << why;
    ASSERT_EQ(other.exec("COMMIT"), SQLITE_OK);
    EXPECT_EQ(history.record_fill(fill_of(HotSource::weibo, history_now(), {"a"})),
              HistoryWrite::written);
    history.close();

    // A program that keeps the whole file to itself: opening gives up.
    ASSERT_EQ(other.exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT;"), SQLITE_OK);
    HistoryDatabase second;
    second.set_lock_wait(std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(second.open(file, HistoryOpen::create, &why));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_NE(why.find("locked"), std::string::npos) << why;
    // A stop request ends the wait at once, whatever the wait is.
    std::atomic<bool> stop{true};
    second.set_lock_wait(std::chrono::hours(1), &stop);
    EXPECT_FALSE(second.open(file, HistoryOpen::create));
}

TEST_F(HistoryFile, PruningDropsOldFillsAndTitlesNoFillHolds) {
    HistoryDatabase history;
    ASSERT_TRUE(history.open(folder_ / "history.sqlite", HistoryOpen::create));
    const HistoryTime now = history_now();
    for (const FillRecord& fill :
         {fill_of(HotSource::weibo, now - 40 * kHistoryDay, {"old", "both"}),
          fill_of(HotSource::baidu, now - 31 * kHistoryDay, {"old"}),
          fill_of(HotSource::weibo, now - 29 * kHistoryDay, {"both"}),
          fill_of(HotSource::weibo, now, {"new"})})
        ASSERT_EQ(history.record_fill(fill), HistoryWrite::written);
    ASSERT_EQ(history.prune_before(now - 30 * kHistoryDay), HistoryWrite::written);
    EXPECT_TRUE(topic_trend(history, {"old", true}).titles.empty());
    EXPECT_TRUE(recorded_fills(history, HotSource::baidu, 0).empty());
    const TopicTrend both = topic_trend(history, {"both", true});
    ASSERT_EQ(both.sources.size(), 1u);
    EXPECT_EQ(both.sources[0].first_seen, now - 29 * kHistoryDay);
    EXPECT_EQ(recorded_fills(history, HotSource::weibo, 0).size(), 2u);
    Other other(folder_ / "history.sqlite");
    EXPECT_EQ(other.text("SELECT group_concat(text) FROM (SELECT text FROM titles ORDER BY text)"),
              "both,new");
}

TEST(HistoryTitle, KeptTitlesAreBounded) {
    const std::string wide = VELMORA_GBK("热");  // two bytes
    struct Case {
        std::string title;
        std::string kept;
    };
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {std::string("cut\0here", 8), "cut"},
        {std::string(kMaxHistoryTitleBytes, 'a'), std::string(kMaxHistoryTitleBytes, 'a')},
        {std::string(kMaxHistoryTitleBytes + 1, 'a'), std::string(kMaxHistoryTitleBytes, 'a')},
        // A double-byte character across the bound is left out whole.
        {"a" +
             [&] {
                 std::string text;
                 for (size_t i = 0; i < kMaxHistoryTitleBytes; i += 2) text += wide;
                 return text;
             }(),
         "a" +
             [&] {
                 std::string text;
                 for (size_t i = 0; i + 2 < kMaxHistoryTitleBytes; i += 2) text += wide;
                 return text;
             }()},
    };
    for (const Case& c : cases) EXPECT_EQ(history_title(c.title), c.kept) << c.title.size();

    SourceFill fill;
    fill.refreshed = true;
    fill.rows.push_back({3, std::string(5u << 20, 'x'), 9, "detail", true});
    const FillRecord record = fill_record_of(HotSource::toutiao, fill, 42);
    ASSERT_EQ(record.rows.size(), 1u);
    EXPECT_EQ(record.rows[0].title.size(), kMaxHistoryTitleBytes);
    EXPECT_EQ(record.rows[0].badge, std::nullopt);  // no such badge
    EXPECT_EQ(record.rows[0].rank, 3);
    EXPECT_TRUE(should_record_fill(fill));
    fill.rows.clear();
    EXPECT_FALSE(should_record_fill(fill));  // an error answer
    fill.rows.push_back({});
    fill.refreshed = false;
    EXPECT_FALSE(should_record_fill(fill));
}

}  // namespace
}  // namespace velmora
