// Records fills on a thread of its own, so the thread that shows a list never
// waits for the disk or for a lock on the history file. The file is opened
// on that thread too; when it cannot be used (damaged, newer, locked) the
// program goes on without history and says so once on stderr.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "history/history_record.h"

namespace velmora {

// Fills waiting for the writer beyond this many are dropped (with a note on
// stderr): a stuck disk must not grow the program without bound.
constexpr std::size_t kHistoryQueueLimit = 16;
// How long closing the program waits for the last fills to be written.
constexpr std::chrono::milliseconds kHistoryCloseWait{1000};

class HistoryWriter {
  public:
    // Starts the writer thread, which opens (or creates) `file`, brings its
    // schema up to date and prunes fills older than `retention_days`.
    // `lock_wait` bounds each wait for a lock another program holds.
    HistoryWriter(std::filesystem::path file, int retention_days,
                  std::chrono::milliseconds lock_wait = std::chrono::milliseconds(2000));
    // close(kHistoryCloseWait).
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    // Any thread; never waits for the file. False when the fill was dropped:
    // the queue is full, history is off for this run, or the writer closed.
    bool record(FillRecord fill);
    // Waits until every fill queued so far is written or dropped; false when
    // `wait` ran out first.
    bool flush(std::chrono::milliseconds wait);
    // Writes what is queued without waiting for locks any more and ends the
    // thread. False when it had not ended within `wait`; it then finishes on
    // its own, holding nothing of this object.
    bool close(std::chrono::milliseconds wait);

    // False once the file turned out unusable: history is off for this run.
    bool working() const;
    // Fills written so far.
    std::uint64_t written() const;

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace velmora
