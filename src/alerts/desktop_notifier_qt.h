// Desktop notifications for keyword alerts: the freedesktop notification
// service over D-Bus, with a default action that opens the entry; the tray
// balloon where no service answers; a line on stderr where there is no tray
// either.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>

#include "alerts/keyword_alerts.h"
#include "net/endpoints.h"
#include "platform/worker_threads.h"

class QDBusPendingCallWatcher;
class QSystemTrayIcon;

namespace velmora {

class DesktopNotifier : public QObject {
    Q_OBJECT

  public:
    enum class Channel { notification_service = 0, tray = 1, standard_error = 2 };

    // `bus` is where the notification service is asked (the session bus by
    // default).
    explicit DesktopNotifier(Endpoints endpoints,
                             QDBusConnection bus = QDBusConnection::sessionBus(),
                             QObject* parent = nullptr);
    ~DesktopNotifier() override;

    // The tray icon for the fallback balloon; null for none. The balloon is
    // used while the icon is shown and `tray_usable` (by default: the desktop
    // has a notification area) says yes.
    void set_tray(QSystemTrayIcon* tray, std::function<bool()> tray_usable = {});

    // One notification for the alert. The service is asked without waiting;
    // when it does not answer, the fallback shows it.
    void notify(const KeywordAlert& alert);
    // One notification, without an action, for `count` further matches of
    // `source` beyond those shown one by one.
    void notify_more(HotSource source, int count);

    // Notifications of the service still waiting for a click.
    int notifications_open() const { return static_cast<int>(open_.size()); }

  signals:
    // The alert (or the summary of further ones) was shown through `channel`
    // (a Channel value).
    void shown(int channel);

  private slots:
    void on_action_invoked(uint id, const QString& action);
    void on_notification_closed(uint id, uint reason);

  private:
    // Sends one notification; `alert` empty for a summary without action.
    void send(const QString& summary, const QString& body, std::optional<KeywordAlert> alert);
    void fall_back(const QString& summary, const QString& body, std::optional<KeywordAlert> alert);
    void remember(uint id, KeywordAlert alert);

    Endpoints endpoints_;
    QDBusConnection bus_;
    QPointer<QSystemTrayIcon> tray_;
    std::function<bool()> tray_usable_;
    // The entry the last balloon opens; the tray shows one balloon at a time.
    std::optional<KeywordAlert> balloon_alert_;
    // The service's notifications by id, oldest first in `order_`; bounded,
    // as a service need not say when a notification goes.
    std::map<uint, KeywordAlert> open_;
    std::deque<uint> order_;
    // Set when the notifier goes: a Toutiao lookup still waiting stops.
    CancelFlag lookups_cancel_ = make_cancel_flag();
};

}  // namespace velmora
