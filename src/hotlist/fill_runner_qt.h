// List fills that never hold the window: the list empties at once, the
// request and the parse run on a worker thread, and the rows are appended on
// the UI thread when the reply is in. A newer fill supersedes one still
// waiting; the superseded one appends nothing and its transfer is aborted.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/app_state.h"
#include "hotlist/hot_list_view.h"
#include "hotlist/source_fill.h"
#include "net/endpoints.h"
#include "platform/worker_threads.h"

namespace velmora {

class FillRunner : public QObject {
    Q_OBJECT

  public:
    FillRunner(HotListView& list, AppState& state, Endpoints endpoints, QObject* parent = nullptr);
    ~FillRunner() override;

    // UI thread. No source (HotSource::none) does nothing.
    void start_fill(HotSource source);
    // A fill was started and its rows have not arrived yet.
    bool fill_waiting() const { return waiting_; }
    const Endpoints& endpoints() const { return endpoints_; }
    // Called on the UI thread with every fill that reached the list, after
    // its rows were appended (the list history listens here).
    using FillObserver = std::function<void(HotSource source, const SourceFill& fill)>;
    void set_fill_observer(FillObserver observer) { observer_ = std::move(observer); }

  signals:
    // The fill as it arrived, just before its rows are appended (also an
    // empty one, when the fetch failed).
    void fill_arrived(int source, const velmora::SourceFill& fill);
    // After the rows of a fill were appended (also for an empty list).
    void fill_finished(int source);

  private:
    struct Mailbox;
    void deliver(std::uint64_t generation, HotSource source, const SourceFill& fill);

    HotListView& list_;
    AppState& state_;
    Endpoints endpoints_;
    std::uint64_t generation_ = 0;
    bool waiting_ = false;
    std::shared_ptr<Mailbox> mailbox_;
    CancelFlag current_;  // of the latest fill, set when it is superseded
    FillObserver observer_;
};

}  // namespace velmora
