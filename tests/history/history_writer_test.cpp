// The writer thread: fills handed over from another thread end up in the
// file; a file it cannot use turns history off with one note and never holds
// the caller; a stuck file bounds the queue and closing stays brief.
#include "history/history_writer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <optional>
#include <thread>

#include "history/history_database.h"
#include "history/trend_queries.h"
#include "platform/file_io.h"
#include "support/foreign_lock.h"
#include "support/temp_folder.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;

// The rows are ranked 1 upward and titled topic 0, topic 1 and so on, each with badge 0.
FillRecord fill_of(HotSource source, HistoryTime time, int rows) {
    FillRecord fill;
    fill.source = source;
    fill.time = time;
    for (int i = 0; i < rows; ++i) fill.rows.push_back({i + 1, "topic " + std::to_string(i), 0});
    return fill;
}

size_t count_of(const std::string& text, const std::string& part) {
    // Counts overlapping occurrences too, because each search resumes one past the last match.
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

using HistoryWriterTest = TempFolderTest;

TEST_F(HistoryWriterTest, FillsFromAnotherThreadReachTheFile) {
    const auto file = folder_ / "history.sqlite";
    const HistoryTime now = history_now();
    {
        // Forty days old: pruned when the writer starts with thirty.
        HistoryDatabase old;
        ASSERT_TRUE(old.open(file, HistoryOpen::create));
        ASSERT_EQ(old.record_fill(fill_of(HotSource::douyin, now - 40 * kHistoryDay, 2)),
                  HistoryWrite::written);
    }
    HistoryWriter writer(file, 30);
    // Fills are handed over from another thread; record returns true once a fill is accepted.
    std::thread shower([&] {
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(writer.record(fill_of(HotSource::weibo, now + i * kHistoryMinute, 50)));
    });
    shower.join();
    // flush returns true only once the queue is written, so written() can then be checked exactly.
    ASSERT_TRUE(writer.flush(10s));
    EXPECT_TRUE(writer.working());
    EXPECT_EQ(writer.written(), 5u);
    EXPECT_TRUE(writer.close(10s));
    EXPECT_FALSE(writer.record(fill_of(HotSource::weibo, now, 1)));  // closed

    HistoryDatabase history;
    ASSERT_TRUE(history.open(file, HistoryOpen::existing));
    const std::vector<RecordedFill> fills = recorded_fills(history, HotSource::weibo, 0);
    ASSERT_EQ(fills.size(), 5u);
    EXPECT_EQ(fills[4].time, now + 4 * kHistoryMinute);
    EXPECT_EQ(fills[4].rows.size(), 50u);
    // The forty-day-old Douyin fill is gone from the file.
    EXPECT_TRUE(recorded_fills(history, HotSource::douyin, 0).empty());
}

TEST_F(HistoryWriterTest, AFileItCannotUseTurnsHistoryOffWithOneNote) {
    struct Case {
        const char* name;
        bool locked;        // another program keeps the file to itself
        std::string bytes;  // else the file holds these
    };
    const std::vector<Case> cases = {
        {"locked", true, {}},
        {"damaged", false, std::string(8192, '\x11')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder_ / (std::string(c.name) + ".sqlite");
        std::optional<testing::ForeignLock> other;
        if (c.locked) {
            other.emplace(file);
            ASSERT_TRUE(other->held());
        } else {
            ASSERT_TRUE(write_file_atomically(file, c.bytes));
        }
        // Kept to prove afterwards that the failed open left the damaged file exactly as it was.
        const std::optional<std::string> before = read_whole_file(file);

        ::testing::internal::CaptureStderr();
        {
            HistoryWriter writer(file, 30, 200ms);
            const auto start = std::chrono::steady_clock::now();
            // Each of the three fills is handed over and flushed, so the writer meets the bad file
            // more than once but may note it only once.
            for (int i = 0; i < 3; ++i) {
                writer.record(fill_of(HotSource::baidu, history_now(), 50));
                writer.flush(10s);
            }
            // Handing a fill over never waits for the file.
            EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
            // Once it has failed, the writer reports not working, refuses fills and has written
            // none.
            EXPECT_FALSE(writer.working());
            EXPECT_FALSE(writer.record(fill_of(HotSource::baidu, history_now(), 1)));
            EXPECT_EQ(writer.written(), 0u);
        }
        const std::string notes = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(count_of(notes, "list history is off for this run"), 1u) << notes;
        // A single newline means the note is one line and nothing else reached stderr.
        EXPECT_EQ(count_of(notes, "\n"), 1u) << notes;
        EXPECT_NE(notes.find(file.string()), std::string::npos) << notes;
        if (other) {
            // The lock is released before the next case.
            other.reset();
        } else {
            EXPECT_TRUE(read_whole_file(file) == before) << "the file was changed";
        }
    }
}

// A history file deleted or replaced while the widget runs: the writer
// notices, says so once, and records the later fills in a new file.
TEST_F(HistoryWriterTest, AFileDeletedWhileRunningIsStartedAgain) {
    const auto file = folder_ / "history.sqlite";
    const HistoryTime now = history_now();
    ::testing::internal::CaptureStderr();
    HistoryWriter writer(file, 30);
    ASSERT_TRUE(writer.record(fill_of(HotSource::weibo, now, 3)));
    ASSERT_TRUE(writer.flush(10s));
    // The WAL and shared-memory files are removed along with the database, so nothing of the first
    // file is left.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
    ASSERT_TRUE(writer.record(fill_of(HotSource::weibo, now + kHistoryMinute, 4)));
    ASSERT_TRUE(writer.record(fill_of(HotSource::weibo, now + 2 * kHistoryMinute, 5)));
    ASSERT_TRUE(writer.flush(10s));
    EXPECT_TRUE(writer.working());
    EXPECT_TRUE(writer.close(10s));
    const std::string notes = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(notes, "was removed or replaced"), 1u) << notes;

    HistoryDatabase history;
    ASSERT_TRUE(history.open(file, HistoryOpen::existing));
    const std::vector<RecordedFill> fills = recorded_fills(history, HotSource::weibo, 0);
    // Only the two fills handed over after the removal are in the new file; the three-row first
    // fill went with the old one.
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0].rows.size(), 4u);
    EXPECT_EQ(fills[1].rows.size(), 5u);
}

TEST_F(HistoryWriterTest, AStuckFileBoundsTheQueueAndClosingStaysBrief) {
    const auto file = folder_ / "history.sqlite";
    // The third argument is 60s, yet close below must return within 5s.
    HistoryWriter writer(file, 30, 60s);
    ASSERT_TRUE(writer.record(fill_of(HotSource::toutiao, history_now(), 1)));
    ASSERT_TRUE(writer.flush(10s));
    ASSERT_EQ(writer.written(), 1u);

    // Another program holds a write transaction: the writer waits for it
    // with the next fill while more fills arrive.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(reinterpret_cast<const char*>(file.u8string().c_str()), &other),
              SQLITE_OK);
    // An exclusive transaction on another connection keeps the writer from writing until the
    // rollback at the end.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    ::testing::internal::CaptureStderr();
    int accepted = 0;
    for (int i = 0; i < 40; ++i) {
        if (writer.record(fill_of(HotSource::toutiao, history_now(), 50))) ++accepted;
        // The writer takes the first fill and stays stuck on it, so later fills fill the queue up
        // to kHistoryQueueLimit and the rest are refused. Whether the first fill had left the
        // queue yet allows a range of one.
        if (i == 0) std::this_thread::sleep_for(200ms);  // the writer takes the first
    }
    EXPECT_GE(accepted, static_cast<int>(kHistoryQueueLimit));
    EXPECT_LE(accepted, static_cast<int>(kHistoryQueueLimit) + 1);
    // Fills are still waiting, so flush gives up after 100ms.
    EXPECT_FALSE(writer.flush(100ms));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(writer.close(5s));
    // close must return within 5s even though the writer is stuck.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    const std::string notes = ::testing::internal::GetCapturedStderr();
    // Dozens of refused fills still give exactly one dropping note, and there is exactly one
    // not-recorded note.
    EXPECT_EQ(count_of(notes, "fills are dropped"), 1u) << notes;
    EXPECT_EQ(count_of(notes, "was not recorded"), 1u) << notes;
    EXPECT_EQ(writer.written(), 1u);
    EXPECT_TRUE(writer.working());  // a lock is no damage
    // The other connection rolls back and closes only after all the checks.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
}

}  // namespace
}  // namespace velmora
