/*
 * Records fills on a thread of its own, which owns the HistoryDatabase; the calling object and
 * that thread share one Shared. record puts fills on a bounded queue under the mutex. The thread
 * waits on `changed`, writes each fill and prunes at most hourly, and reopens the file when it was
 * replaced. The counters queued and done let flush wait for what was accepted before it was
 * called. close sets `closing`, which also ends lock waits, then waits for `finished` and joins or
 * detaches the thread. An unusable file or an exception turns history off and drops what is
 * queued.
 */
#include "history/history_writer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "history/history_database.h"
#include "platform/file_identity.h"

namespace velmora {
namespace {

constexpr HistoryTime kPruneEvery = kHistoryHour;

}  // namespace

// Held by shared_ptr both by the writer and by its thread, so a detached thread keeps it alive.
struct HistoryWriter::Shared {
    std::filesystem::path file;
    int retention_days = 30;
    std::chrono::milliseconds lock_wait{2000};

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<FillRecord> queue;  // guarded by mutex
    std::uint64_t queued = 0;      // fills accepted so far, guarded by mutex
    std::uint64_t done = 0;        // of those, written or dropped, guarded by mutex
    bool finished = false;         // the thread has ended, guarded by mutex
    bool said_full = false;        // the queue-full note was given, guarded by mutex
    // Read without the mutex by record, and given to the database as its stop flag, so setting it
    // ends any lock wait at once.
    std::atomic<bool> closing{false};
    std::atomic<bool> off{false};
    std::atomic<std::uint64_t> written{0};
    std::thread thread;

    void say(const std::string& what) { std::fprintf(stderr, "velmora: %s\n", what.c_str()); }

    // Queued fills are counted as done before they are dropped, so flush callers wake instead of
    // waiting for fills that will never be written.
    void turn_off(const std::string& why) {
        off = true;
        say("list history is off for this run (" + file.string() + ": " + why + ")");
        std::lock_guard lock(mutex);
        done += queue.size();
        queue.clear();
        changed.notify_all();
    }

    void run() {
        HistoryDatabase history;
        history.set_lock_wait(lock_wait, &closing);
        std::string why;
        try {
            // When the file cannot be opened, history is turned off and the thread ends before it
            // takes any fill.
            if (!history.open(file, HistoryOpen::create, &why)) {
                turn_off(why);
                finish();
                return;
            }
            // Pruned at the start and then hourly (best effort: a prune that
            // finds the file locked runs with a later fill).
            HistoryTime last_prune = 0;
            // last_prune starts at 0, so the first call always prunes. A skipped prune leaves
            // last_prune unchanged, so the prune is tried again before the next fill.
            const auto prune = [&] {
                const HistoryTime now = history_now();
                if (now - last_prune < kPruneEvery) return;
                // With 30 retention days, the cutoff is now minus 2592000000 ms.
                if (history.prune_before(now - retention_days * kHistoryDay) !=
                    HistoryWrite::skipped)
                    last_prune = now;
            };
            prune();
            // Remembered so that removing or replacing the file can be noticed before each write.
            FileIdentity opened = file_identity(file);
            bool said_skip = false;
            while (true) {
                FillRecord fill;
                {
                    std::unique_lock lock(mutex);
                    // The loop leaves only when closing finds the queue empty, so fills queued
                    // before close are still written.
                    changed.wait(lock, [&] { return !queue.empty() || closing; });
                    if (queue.empty()) break;
                    fill = std::move(queue.front());
                    queue.pop_front();
                }
                // After a replaced file is reopened, last_prune is reset so the new file is pruned
                // at once.
                if (file_identity(file) != opened) {
                    say("the list history file " + file.string() +
                        " was removed or replaced; a new one is started");
                    history.close();
                    if (!history.open(file, HistoryOpen::create, &why)) {
                        // The fill in hand is counted here; turn_off counts the rest.
                        mark_done();
                        turn_off(why);
                        break;
                    }
                    opened = file_identity(file);
                    last_prune = 0;
                }
                prune();
                const HistoryWrite result = history.record_fill(fill, &why);
                // Skipped writes are reported once per streak; a successful write starts a new
                // streak.
                if (result == HistoryWrite::written) {
                    ++written;
                    said_skip = false;
                } else if (result == HistoryWrite::broken) {
                    mark_done();
                    turn_off(why);
                    break;
                } else if (!said_skip) {
                    say("a fill was not recorded in the list history (" + why + ")");
                    said_skip = true;
                }
                // Counted per fill, which wakes flush.
                mark_done();
            }
        } catch (const std::exception& error) {
            // Allocation failure: the list goes on, the history stops.
            turn_off(error.what());
        }
        // finish sets finished after the database is closed, so close and flush wake only once the
        // file is released.
        history.close();
        finish();
    }

    void mark_done() {
        std::lock_guard lock(mutex);
        ++done;
        changed.notify_all();
    }

    void finish() {
        std::lock_guard lock(mutex);
        done += queue.size();
        queue.clear();
        finished = true;
        changed.notify_all();
    }
};

HistoryWriter::HistoryWriter(std::filesystem::path file, int retention_days,
                             std::chrono::milliseconds lock_wait)
    : shared_(std::make_shared<Shared>()) {
    shared_->file = std::move(file);
    // Zero or a negative number of days keeps one day.
    shared_->retention_days = std::max(1, retention_days);
    shared_->lock_wait = lock_wait;
    // The thread holds the shared state, so it may outlive this object.
    shared_->thread = std::thread([shared = shared_] { shared->run(); });
}

HistoryWriter::~HistoryWriter() {
    // Waits at most kHistoryCloseWait; after that the thread is detached.
    close(kHistoryCloseWait);
}

bool HistoryWriter::record(FillRecord fill) {
    Shared& s = *shared_;
    // A quick check without the lock; whether the thread has finished is checked again under the
    // lock.
    if (s.off || s.closing) return false;
    std::lock_guard lock(s.mutex);
    if (s.finished) return false;
    // With 16 fills waiting, the 17th is dropped. The note is printed once, until a fill is
    // accepted again.
    if (s.queue.size() >= kHistoryQueueLimit) {
        if (!s.said_full) s.say("the list history falls behind; fills are dropped");
        s.said_full = true;
        return false;
    }
    s.said_full = false;
    s.queue.push_back(std::move(fill));
    ++s.queued;
    s.changed.notify_all();
    return true;
}

bool HistoryWriter::flush(std::chrono::milliseconds wait) {
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    // Only the fills accepted so far are waited for. A finished thread ends the wait too, since it
    // will write nothing more.
    const std::uint64_t target = s.queued;
    return s.changed.wait_for(lock, wait, [&] { return s.done >= target || s.finished; });
}

bool HistoryWriter::close(std::chrono::milliseconds wait) {
    Shared& s = *shared_;
    // A second call, or a call after a join or a detach, returns true at once.
    if (!s.thread.joinable()) return true;
    s.closing = true;
    bool ended = false;
    {
        std::unique_lock lock(s.mutex);
        // Notifying while holding the mutex means a thread between its predicate check and its
        // wait cannot miss that closing was set.
        s.changed.notify_all();
        ended = s.changed.wait_for(lock, wait, [&] { return s.finished; });
    }
    // A thread that did not end in time is detached; it keeps running on its own shared_ptr to
    // Shared.
    if (ended)
        s.thread.join();
    else
        s.thread.detach();
    return ended;
}

bool HistoryWriter::working() const {
    return !shared_->off;
}

std::uint64_t HistoryWriter::written() const {
    return shared_->written;
}

}  // namespace velmora
