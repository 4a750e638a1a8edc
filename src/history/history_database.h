// The list history's SQLite file: opened in WAL mode with its schema brought
// up to date, fills recorded whole or not at all, old fills pruned. One
// HistoryDatabase is used by one thread at a time; several processes may
// share the file (the widget and velmora-cli both record).
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "history/history_record.h"

struct sqlite3;

namespace velmora {

// The schema this build reads and writes (PRAGMA user_version).
constexpr int kHistorySchemaVersion = 2;

enum class HistoryOpen {
    create,    // a missing file (and its folder) is created
    existing,  // only a file that exists is opened
};

enum class HistoryWrite {
    written,
    skipped,  // not written this time (locked by another program, disk full)
    broken,   // the file is unusable (damaged, or no longer ours): stop using it
};

class HistoryDatabase {
  public:
    HistoryDatabase();
    ~HistoryDatabase();
    HistoryDatabase(const HistoryDatabase&) = delete;
    HistoryDatabase& operator=(const HistoryDatabase&) = delete;

    // Opens the file and migrates its schema to kHistorySchemaVersion. False,
    // with the reason in `why`, for a missing file (HistoryOpen::existing), a
    // damaged one or one that is not a list history, a schema newer than this
    // build knows, or a file another program keeps locked. The file is never
    // removed or rewritten when it cannot be used.
    bool open(const std::filesystem::path& file, HistoryOpen how, std::string* why = nullptr);
    void close();
    bool is_open() const;

    // How long a locked file is waited for; the wait ends at once when
    // `*stop` becomes true. 2 s by default.
    void set_lock_wait(std::chrono::milliseconds wait, const std::atomic<bool>* stop = nullptr);

    // The fill and its rows in one transaction. A record without a source
    // is not written (skipped).
    HistoryWrite record_fill(const FillRecord& fill, std::string* why = nullptr);
    // Removes the fills before `cutoff` with their rows, and the titles no
    // fill holds any more.
    HistoryWrite prune_before(HistoryTime cutoff, std::string* why = nullptr);

    // For the queries; null while closed.
    sqlite3* handle() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace velmora
