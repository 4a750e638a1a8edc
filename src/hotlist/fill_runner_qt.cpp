/*
 * Runs each fill's fetch and parse on a worker thread and hands the result back to the UI thread.
 * start_fill bumps a generation counter, empties the list, sets the previous fill's cancel flag
 * and starts a worker with a fresh flag. The worker posts its SourceFill through a shared Mailbox
 * as a queued call to deliver, which drops any result whose generation is no longer the latest.
 * The mailbox is shared with every worker, and the destructor clears its receiver under the mutex
 * so a worker finishing later posts nothing.
 */
#include "hotlist/fill_runner_qt.h"

#include <QMetaObject>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>

#include "hotlist/hot_sources.h"
#include "net/http_transport.h"
#include "platform/phase_timer.h"
#include "platform/worker_threads.h"

namespace velmora {
// Where a worker posts its result. The runner closes it when it goes away, so
// a late worker finds no receiver instead of a destroyed one.
struct FillRunner::Mailbox {
    std::mutex mutex;
    FillRunner* receiver = nullptr;
};

FillRunner::FillRunner(HotListView& list, AppState& state, Endpoints endpoints, QObject* parent)
    : QObject(parent),
      list_(list),
      state_(state),
      endpoints_(std::move(endpoints)),
      mailbox_(std::make_shared<Mailbox>()) {
    mailbox_->receiver = this;
}

FillRunner::~FillRunner() {
    // The running fill is cancelled first; taking the lock then waits out any worker that is
    // posting right now before the receiver is cleared.
    if (current_) current_->store(true);
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->receiver = nullptr;
}

void FillRunner::start_fill(HotSource source) {
    if (!hot_source_rules(source)) return;
    // Each fill takes its own number, which deliver compares against the latest.
    const std::uint64_t generation = ++generation_;
    waiting_ = true;
    begin_source_fill(source, list_, state_);
    // The fill this one supersedes stops where it is.
    if (current_) current_->store(true);
    current_ = make_cancel_flag();

    run_on_worker(
        [mailbox = mailbox_, endpoints = endpoints_, source, generation, cancel = current_] {
            SourceFill fill;
            try {
                const TransportAbortScope abort(*cancel);
                mark_phase("fetch-start");
                const std::string reply = fetch_source(source, endpoints);
                mark_phase("fetched");
                // A fill cancelled during the fetch posts nothing at all.
                if (cancel->load()) return;
                fill = parse_source(source, reply);
                mark_phase("parsed");
            } catch (const std::exception& error) {
                // Allocation failure included: an empty list, not the end of
                // the program.
                std::fprintf(stderr, "velmora: the %s fill failed: %s\n",
                             std::string(source_name(source)).c_str(), error.what());
                // Any failure still delivers an empty fill, so the list is finished and the
                // observer and signals run.
                fill = SourceFill();
            } catch (...) {
                std::fprintf(stderr, "velmora: the %s fill failed\n",
                             std::string(source_name(source)).c_str());
                fill = SourceFill();
            }
            // The lock is held across the post, so the destructor cannot clear the receiver
            // between the check and the call.
            std::lock_guard lock(mailbox->mutex);
            if (FillRunner* receiver = mailbox->receiver) {
                QMetaObject::invokeMethod(
                    receiver,
                    [receiver, generation, source, fill = std::move(fill)] {
                        receiver->deliver(generation, source, fill);
                    },
                    Qt::QueuedConnection);
            }
        },
        current_);
}

void FillRunner::deliver(std::uint64_t generation, HotSource source, const SourceFill& fill) {
    if (generation != generation_) return;  // a newer fill owns the list now
    waiting_ = false;
    emit fill_arrived(source_number(source), fill);
    // Order: fill_arrived before the rows are appended, then the observer, then fill_finished.
    apply_fill(list_, state_, source, fill);
    if (observer_) observer_(source, fill);
    emit fill_finished(source_number(source));
}

}  // namespace velmora
