#include "alerts/desktop_notifier_qt.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QVariantMap>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/desktop_qt.h"

namespace velmora {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");
// A service being started on demand takes a moment; one that never answers
// must not hold the alert for the bus's default 25 seconds.
constexpr int kNotifyTimeoutMs = 10000;
// Notifications the service may still report a click for.
constexpr size_t kMaxOpenNotifications = 64;

QString from_utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

DesktopNotifier::DesktopNotifier(Endpoints endpoints, QDBusConnection bus, QObject* parent)
    : QObject(parent), endpoints_(std::move(endpoints)), bus_(std::move(bus)) {
    if (bus_.isConnected()) {
        // Only the owner of the service's name is heard.
        bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                     SLOT(on_action_invoked(uint, QString)));
        bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                     SLOT(on_notification_closed(uint, uint)));
    }
}

DesktopNotifier::~DesktopNotifier() {
    lookups_cancel_->store(true);
    if (bus_.isConnected()) {
        bus_.disconnect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                        SLOT(on_action_invoked(uint, QString)));
        bus_.disconnect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                        SLOT(on_notification_closed(uint, uint)));
    }
}

void DesktopNotifier::set_tray(QSystemTrayIcon* tray, std::function<bool()> tray_usable) {
    if (tray_) disconnect(tray_, &QSystemTrayIcon::messageClicked, this, nullptr);
    tray_ = tray;
    tray_usable_ = std::move(tray_usable);
    if (!tray_) return;
    connect(tray_, &QSystemTrayIcon::messageClicked, this, [this] {
        if (!balloon_alert_) return;
        open_alert_entry(*balloon_alert_, endpoints_, lookups_cancel_);
        balloon_alert_.reset();
    });
}

void DesktopNotifier::notify(const KeywordAlert& alert) {
    send(from_utf8(alert_summary(alert)), from_utf8(alert_body(alert)), alert);
}

void DesktopNotifier::notify_more(HotSource source, int count) {
    const HotSourceRules* rules = hot_source_rules(source);
    const QString name = rules ? from_utf8(std::string(rules->tab_text)) : QString();
    send(QStringLiteral("另有%1条热点匹配关键词").arg(count), name, std::nullopt);
}

void DesktopNotifier::send(const QString& summary, const QString& body,
                           std::optional<KeywordAlert> alert) {
    if (!bus_.isConnected()) return fall_back(summary, body, std::move(alert));
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QStringList actions;
    if (alert) actions << kDefaultAction << QStringLiteral("打开");
    // The summary is plain text by the protocol; the body (source and rank)
    // holds nothing a service showing markup would read as such.
    call << QStringLiteral("Velmora") << uint(0) << QStringLiteral("velmora") << summary << body
         << actions << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("velmora")}}
         << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kNotifyTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, summary, body, alert = std::move(alert)](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) return fall_back(summary, body, alert);
                if (alert) remember(reply.value(), *alert);
                emit shown(static_cast<int>(Channel::notification_service));
            });
}

void DesktopNotifier::fall_back(const QString& summary, const QString& body,
                                std::optional<KeywordAlert> alert) {
    const bool tray_shows =
        tray_ && tray_->isVisible() && (tray_usable_ ? tray_usable_() : has_notification_area());
    if (tray_shows) {
        balloon_alert_ = std::move(alert);
        tray_->showMessage(summary, body, QSystemTrayIcon::Information);
        emit shown(static_cast<int>(Channel::tray));
        return;
    }
    std::fprintf(stderr, "velmora: %s (%s)\n", summary.toUtf8().constData(),
                 body.toUtf8().constData());
    emit shown(static_cast<int>(Channel::standard_error));
}

void DesktopNotifier::remember(uint id, KeywordAlert alert) {
    if (open_.insert_or_assign(id, std::move(alert)).second) order_.push_back(id);
    while (order_.size() > kMaxOpenNotifications) {
        open_.erase(order_.front());
        order_.pop_front();
    }
}

void DesktopNotifier::on_action_invoked(uint id, const QString& action) {
    if (action != kDefaultAction) return;
    const auto found = open_.find(id);
    if (found == open_.end()) return;
    const KeywordAlert alert = std::move(found->second);
    open_.erase(found);
    std::erase(order_, id);
    open_alert_entry(alert, endpoints_, lookups_cancel_);
}

void DesktopNotifier::on_notification_closed(uint id, uint) {
    if (open_.erase(id)) std::erase(order_, id);
}

}  // namespace velmora
