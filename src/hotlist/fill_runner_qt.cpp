#include "hotlist/fill_runner_qt.h"

#include <QMetaObject>
#include <mutex>

#include "hotlist/hot_sources.h"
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
    std::lock_guard lock(mailbox_->mutex);
    mailbox_->receiver = nullptr;
}

void FillRunner::start_fill(HotSource source) {
    if (!hot_source_rules(source)) return;
    const std::uint64_t generation = ++generation_;
    waiting_ = true;
    begin_source_fill(source, list_, state_);

    run_on_worker([mailbox = mailbox_, endpoints = endpoints_, source, generation] {
        const SourceFill fill = parse_source(source, fetch_source(source, endpoints));
        {
            std::lock_guard lock(mailbox->mutex);
            if (FillRunner* receiver = mailbox->receiver) {
                QMetaObject::invokeMethod(
                    receiver,
                    [receiver, generation, source, fill] {
                        receiver->deliver(generation, source, fill);
                    },
                    Qt::QueuedConnection);
            }
        }
    });
}

void FillRunner::deliver(std::uint64_t generation, HotSource source, const SourceFill& fill) {
    if (generation != generation_) return;  // a newer fill owns the list now
    waiting_ = false;
    apply_fill(list_, state_, source, fill);
    emit fill_finished(source_number(source));
}

}  // namespace velmora
