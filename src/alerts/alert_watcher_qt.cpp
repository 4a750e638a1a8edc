/*
 * Watches hot-list fills for the user's keywords. Each fill the interface shows is checked at once
 * and starts background fetches of every other source. Their results come back through a shared
 * mailbox and are queued onto the watcher's thread. Each source has at most one awaited fetch,
 * marked by a ticket, and a delivery whose ticket no longer matches is dropped. Stopping raises
 * the old cancel flag, then clears the tickets and the tracker, so results of earlier fetches are
 * ignored and the next watch starts with a first look.
 */
#include "alerts/alert_watcher_qt.h"

#include <QMetaObject>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "alerts/desktop_notifier_qt.h"
#include "hotlist/hot_sources.h"
#include "net/http_transport.h"

namespace velmora {
namespace {

// Returns kHotSourceCount for an unknown source; callers compare the index with awaited_'s size
// and skip such sources.
size_t index_of(HotSource source) {
    for (size_t i = 0; i < kHotSourceCount; ++i)
        if (kHotSources[i] == source) return i;
    return kHotSourceCount;
}

}  // namespace

// Where a worker posts its fill; closed when the watcher goes.
struct AlertWatcher::Mailbox {
    // Guards receiver between the worker threads that read it and the destructor that clears it.
    std::mutex mutex;
    AlertWatcher* receiver = nullptr;
};

AlertWatcher::AlertWatcher(const AppState& state, Endpoints endpoints, DesktopNotifier& notifier,
                           QObject* parent)
    : QObject(parent),
      state_(state),
      endpoints_(std::move(endpoints)),
      notifier_(notifier),
      mailbox_(std::make_shared<Mailbox>()) {
    mailbox_->receiver = this;
}

AlertWatcher::~AlertWatcher() {
    // The flag is raised before the mailbox closes, so fetches still running can abort their
    // transport.
    cancel_->store(true);
    std::lock_guard lock(mailbox_->mutex);
    // Once this is null, a worker that finishes later posts nothing, so it never touches a
    // destroyed watcher.
    mailbox_->receiver = nullptr;
}

bool AlertWatcher::active() const {
    return enabled_ && state_.keyword_watch;
}

void AlertWatcher::set_enabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    stop_fetches();
}

void AlertWatcher::stop_fetches() {
    cancel_->store(true);
    // Fetches already out keep the raised old flag; later fetches get a new, lowered one.
    cancel_ = make_cancel_flag();
    // A zero ticket means nothing is awaited, so any late delivery fails the ticket match in
    // deliver.
    awaited_.fill(0);
    tracker_.reset();
}

int AlertWatcher::fetches_waiting() const {
    int waiting = 0;
    for (std::uint64_t ticket : awaited_) waiting += ticket ? 1 : 0;
    return waiting;
}

void AlertWatcher::take_shown_fill(HotSource source, const SourceFill& fill) {
    if (!active()) {
        // Keyword watch went off: the next watch starts with a first look.
        if (tracker_.looked_at(source) || fetches_waiting() > 0) stop_fetches();
        return;
    }
    // A background fetch of this source still out is older than this fill.
    if (const size_t index = index_of(source); index < awaited_.size()) awaited_[index] = 0;
    look_at(source, fill);
    for (HotSource other : kHotSources)
        if (other != source) fetch_in_background(other);
}

void AlertWatcher::look_at(HotSource source, const SourceFill& fill) {
    const std::vector<KeywordAlert> alerts = tracker_.take_fill(source, fill, state_.keywords);
    // Alerts past the cap are summed into one notice: with 7 alerts and a cap of 5, there are five
    // notices and one saying 2 more.
    const int shown = std::min(static_cast<int>(alerts.size()), kMaxAlertsPerFill);
    for (int i = 0; i < shown; ++i) notifier_.notify(alerts[static_cast<size_t>(i)]);
    if (static_cast<int>(alerts.size()) > shown)
        notifier_.notify_more(source, static_cast<int>(alerts.size()) - shown);
    // Carries the full alert count, not the number shown.
    emit source_checked(source_number(source), static_cast<int>(alerts.size()));
}

void AlertWatcher::fetch_in_background(HotSource source) {
    const size_t index = index_of(source);
    // A fetch still out for this source is not doubled by a quick refresh.
    if (index >= awaited_.size() || awaited_[index]) return;
    // A new ticket for each fetch lets deliver tell this result apart from that of a fetch stopped
    // earlier.
    const std::uint64_t ticket = ++last_ticket_;
    awaited_[index] = ticket;
    run_on_worker(
        [mailbox = mailbox_, endpoints = endpoints_, source, ticket, cancel = cancel_] {
            SourceFill fill;
            try {
                const TransportAbortScope abort(*cancel);
                const std::string reply = fetch_source(source, endpoints);
                // A stop during the fetch drops the reply without parsing or posting it.
                if (cancel->load()) return;
                fill = parse_source(source, reply);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "velmora: the %s alert fetch failed: %s\n",
                             std::string(source_name(source)).c_str(), error.what());
                // A failure still posts an empty fill, so delivery clears the awaited ticket and
                // the source can be fetched again.
                fill = SourceFill();
            } catch (...) {
                fill = SourceFill();
            }
            std::lock_guard lock(mailbox->mutex);
            if (AlertWatcher* receiver = mailbox->receiver) {
                QMetaObject::invokeMethod(
                    receiver,
                    [receiver, ticket, source, fill = std::move(fill)] {
                        receiver->deliver(ticket, source, fill);
                    },
                    Qt::QueuedConnection);
            }
        },
        cancel_);
}

void AlertWatcher::deliver(std::uint64_t ticket, HotSource source, const SourceFill& fill) {
    const size_t index = index_of(source);
    // Stale or unknown deliveries are dropped here.
    if (index >= awaited_.size() || awaited_[index] != ticket) return;
    awaited_[index] = 0;
    // If the watch went off meanwhile, the ticket is still cleared but no alerts are raised.
    if (active()) look_at(source, fill);
}

}  // namespace velmora
