// Kill-safety: a process recording fills in a loop is killed (SIGKILL) in
// the middle of its writes, again and again on the same file. Each time the
// file must open cleanly, pass SQLite's integrity check and hold every fill
// the process had reported written, whole, plus at most the one in flight.
// The recording process is this test program again, running the child case.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "history/history_database.h"
#include "history/trend_queries.h"
#include "support/temp_folder.h"

extern char** environ;

namespace velmora {
namespace {

constexpr char kChildVariable[] = "VELMORA_HISTORY_KILL_CHILD";
constexpr int kRowsPerFill = 50;

// Fill n is shown at time n (ms) with 50 rows: half its own titles, half
// shared with every fill, so both new and known titles are written.
FillRecord numbered_fill(std::int64_t n) {
    FillRecord fill;
    fill.source = HotSource::weibo;
    fill.time = n;
    for (int row = 0; row < kRowsPerFill; ++row) {
        const std::string title = row % 2
                                      ? "fill " + std::to_string(n) + " row " + std::to_string(row)
                                      : "shared " + std::to_string(row);
        fill.rows.push_back({row + 1, title, row % 5});
    }
    return fill;
}

TEST(HistoryKillChild, RecordsUntilKilled) {
    const char* file = std::getenv(kChildVariable);
    if (!file) GTEST_SKIP() << "the recording process of HistoryKill.*";
    HistoryDatabase history;
    ASSERT_TRUE(history.open(file, HistoryOpen::create));
    auto next = static_cast<std::int64_t>(recorded_fills(history, HotSource::weibo, 0).size()) + 1;
    // Bounded, in case the parent is gone.
    for (int i = 0; i < 100000; ++i, ++next) {
        ASSERT_EQ(history.record_fill(numbered_fill(next)), HistoryWrite::written);
        const std::string line = "written " + std::to_string(next) + "\n";
        ASSERT_EQ(::write(STDOUT_FILENO, line.data(), line.size()),
                  static_cast<ssize_t>(line.size()));
    }
}

// Starts the child case on `file` with its stdout on a pipe.
pid_t start_child(const std::filesystem::path& file, int& out) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    environment.push_back(std::string(kChildVariable) + "=" + file.string());
    std::vector<char*> env;
    for (std::string& entry : environment) env.push_back(entry.data());
    env.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=HistoryKillChild.RecordsUntilKilled";
    char* argv[] = {program.data(), filter.data(), nullptr};
    pid_t child = -1;
    const int failed = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);
    if (failed) {
        ::close(pipe_ends[0]);
        return -1;
    }
    out = pipe_ends[0];
    return child;
}

using HistoryKill = TempFolderTest;

TEST_F(HistoryKill, AKilledWriterLosesAtMostTheFillInFlight) {
    const auto file = folder_ / "history.sqlite";
    std::mt19937 random(20261212);
    std::int64_t reported = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int out = -1;
        const pid_t child = start_child(file, out);
        ASSERT_GT(child, 0);
        // Let it write a few fills, then kill it somewhere inside the next.
        const std::int64_t kill_after = reported + 2 + static_cast<std::int64_t>(random() % 20);
        std::string pending;
        bool killed = false;
        char buffer[256];
        while (true) {
            const ssize_t got = ::read(out, buffer, sizeof buffer);
            if (got <= 0) break;
            pending.append(buffer, static_cast<size_t>(got));
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                // Lines of the test framework pass by.
                if (pending.rfind("written ", 0) == 0)
                    reported =
                        std::max<std::int64_t>(reported, std::stoll(pending.substr(8, end - 8)));
                pending.erase(0, end + 1);
            }
            if (!killed && reported >= kill_after) {
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
                ::kill(child, SIGKILL);
                killed = true;
            }
        }
        ::close(out);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the child ended on its own: " << status;

        {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
            sqlite3_stmt* check = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr),
                      SQLITE_OK);
            ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
            EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
            sqlite3_finalize(check);
            sqlite3_close(db);
        }
        HistoryDatabase history;
        std::string why;
        ASSERT_TRUE(history.open(file, HistoryOpen::existing, &why)) << why;
        const std::vector<RecordedFill> fills = recorded_fills(history, HotSource::weibo, 0);
        const auto kept = static_cast<std::int64_t>(fills.size());
        EXPECT_GE(kept, reported);
        EXPECT_LE(kept, reported + 1);
        for (std::int64_t n = 1; n <= kept; ++n) {
            const RecordedFill& fill = fills[static_cast<size_t>(n - 1)];
            ASSERT_EQ(fill.time, n);
            ASSERT_EQ(fill.rows.size(), static_cast<size_t>(kRowsPerFill)) << "fill " << n;
            ASSERT_EQ(fill.rows.back().title, numbered_fill(n).rows.back().title);
        }
        reported = kept;  // the next child goes on from what is there
    }
}

}  // namespace
}  // namespace velmora
