// The background side of keyword alerts: with keyword watch and alerts on,
// every fill of the shown list also fetches the other sources off the UI
// thread, and each newly matching topic goes to the notifier. Switched off,
// it sends nothing and runs no timer.
#pragma once

#include <QObject>
#include <array>
#include <cstdint>
#include <memory>

#include "alerts/keyword_alerts.h"
#include "app/app_state.h"
#include "hotlist/source_fill.h"
#include "net/endpoints.h"
#include "platform/worker_threads.h"

namespace velmora {

class DesktopNotifier;

// Notifications one fill of one source raises one by one; further matches
// are told in one more.
inline constexpr int kMaxAlertsPerFill = 5;

class AlertWatcher : public QObject {
    Q_OBJECT

  public:
    // `state` gives the keyword watch and the keywords at each fill.
    AlertWatcher(const AppState& state, Endpoints endpoints, DesktopNotifier& notifier,
                 QObject* parent = nullptr);
    ~AlertWatcher() override;

    // The alerts switch. Switching off stops the fetches still waiting and
    // forgets what was seen; switching on starts with a first look.
    void set_enabled(bool on);
    bool enabled() const { return enabled_; }
    // Alerts switched on and keyword watch on.
    bool active() const;

    // A fill of the shown source arrived (UI thread): its topics are looked
    // at and, when active, the other sources are fetched.
    void take_shown_fill(HotSource source, const SourceFill& fill);

    // Background fetches not yet delivered.
    int fetches_waiting() const;

  signals:
    // The topics of one source's fill were looked at (for tests and
    // benchmarks), with the number of alerts raised.
    void source_checked(int source, int alerts);

  private:
    struct Mailbox;
    void look_at(HotSource source, const SourceFill& fill);
    void fetch_in_background(HotSource source);
    void deliver(std::uint64_t ticket, HotSource source, const SourceFill& fill);
    void stop_fetches();

    const AppState& state_;
    Endpoints endpoints_;
    DesktopNotifier& notifier_;
    bool enabled_ = false;
    KeywordAlertTracker tracker_;
    // Per source, the ticket of the background fetch awaited (0: none). A
    // delivery with another ticket is dropped: the watch stopped since, or
    // the shown list brought a newer fill of that source meanwhile.
    std::uint64_t last_ticket_ = 0;
    std::array<std::uint64_t, kHotSourceCount> awaited_{};
    std::shared_ptr<Mailbox> mailbox_;
    CancelFlag cancel_ = make_cancel_flag();
};

}  // namespace velmora
