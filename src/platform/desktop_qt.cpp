// The desktop helpers that need nothing of the window system beyond Qt.
#include "platform/desktop_qt.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QPolygon>
#include <QRegion>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "ui/message_box_look.h"

namespace velmora {
namespace {

QMessageBox::StandardButtons buttons_for_style(int style) {
    switch (box_buttons(style)) {
        case BoxButtons::ok_cancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case BoxButtons::abort_retry_ignore:
            return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
        case BoxButtons::yes_no_cancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case BoxButtons::yes_no:
            return QMessageBox::Yes | QMessageBox::No;
        case BoxButtons::retry_cancel:
            return QMessageBox::Retry | QMessageBox::Cancel;
        case BoxButtons::cancel_try_continue:
            return QMessageBox::Cancel | QMessageBox::Retry | QMessageBox::Ignore;
        case BoxButtons::ok:
            break;
    }
    return QMessageBox::Ok;
}

QMessageBox::Icon icon_for_style(int style) {
    switch (box_icon(style)) {
        case BoxIcon::error:
            return QMessageBox::Critical;
        case BoxIcon::question:
            return QMessageBox::Question;
        case BoxIcon::warning:
            return QMessageBox::Warning;
        case BoxIcon::information:
            return QMessageBox::Information;
        case BoxIcon::none:
            break;
    }
    return QMessageBox::NoIcon;
}

enum class NotificationToolbar { main_area, overflow_area };

// Linux has no shell toolbar holding other programs' dead icons (tray icons
// vanish with their process), so there is nothing to clean.
void clean_toolbar(NotificationToolbar) {}

// Follows a window's shows and resizes and shapes it when needed.
class RoundedShape : public QObject {
  public:
    RoundedShape(QWidget* window, int radius, int inset)
        : QObject(window), window_(window), radius_(radius), inset_(inset) {
        setObjectName(kName);
        window->installEventFilter(this);
        apply();
    }

    void set(int radius, int inset) {
        radius_ = radius;
        inset_ = inset;
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ &&
            (event->type() == QEvent::Show || event->type() == QEvent::Resize))
            apply();
        return false;
    }

    static constexpr char kName[] = "velmora_rounded_shape";

  private:
    void apply() {
        if (compositing_active()) {
            if (!window_->mask().isEmpty()) window_->clearMask();
            return;
        }
        const QRect panel = window_->rect().adjusted(inset_, inset_, -inset_, -inset_);
        QPainterPath path;
        path.addRoundedRect(QRectF(panel), radius_, radius_);
        window_->setMask(QRegion(path.toFillPolygon().toPolygon()));
    }

    QWidget* window_;
    int radius_;
    int inset_;
};

// Drags a window by the presses on it that no child took.
class BackgroundDrag : public QObject {
  public:
    explicit BackgroundDrag(QWidget* window) : QObject(window), window_(window) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_) return false;
        switch (event->type()) {
            case QEvent::MouseButtonPress: {
                auto* press = static_cast<QMouseEvent*>(event);
                if (press->button() != Qt::LeftButton) return false;
                if (window_->windowHandle() && window_->windowHandle()->startSystemMove())
                    return true;
                dragging_ = true;
                origin_ = press->globalPosition().toPoint();
                start_position_ = window_->pos();
                return true;
            }
            case QEvent::MouseMove:
                if (!dragging_) return false;
                window_->move(start_position_ +
                              static_cast<QMouseEvent*>(event)->globalPosition().toPoint() -
                              origin_);
                return true;
            case QEvent::MouseButtonRelease:
                dragging_ = false;
                return false;
            default:
                return false;
        }
    }

  private:
    QWidget* window_;
    bool dragging_ = false;
    QPoint origin_;
    QPoint start_position_;
};

}  // namespace

void keep_dragged_by_background(QWidget* window) {
    if (window) new BackgroundDrag(window);
}

void keep_rounded_shape(QWidget* window, int radius, int inset) {
    if (!window) return;
    if (QObject* shape = window->findChild<QObject*>(QString::fromLatin1(RoundedShape::kName),
                                                     Qt::FindDirectChildrenOnly))
        static_cast<RoundedShape*>(shape)->set(radius, inset);
    else
        new RoundedShape(window, radius, inset);
}

void place_beside(QWidget* window, const QWidget* anchor) {
    if (!window || !anchor) return;
    const QRect beside = anchor->frameGeometry();
    const QScreen* screen = QGuiApplication::screenAt(beside.center());
    if (!screen) screen = anchor->screen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    const QSize size = window->frameGeometry().size();
    constexpr int kGap = 8;
    // x and y of the first corner of `length` that keeps it in [start, start + span).
    auto fit = [](int at, int start, int span, int length) {
        return std::max(start, std::min(at, start + span - length));
    };
    int x = beside.right() + 1 + kGap;
    if (x + size.width() > room.x() + room.width()) {
        x = beside.left() - kGap - size.width();
        if (x < room.x()) x = fit(beside.left(), room.x(), room.width(), size.width());
    }
    window->move(x, fit(beside.top(), room.y(), room.height(), size.height()));
}

QWidget* foreground_focus_window() {
    if (QWidget* focus = QApplication::focusWidget()) return focus;
    return QApplication::activeWindow();
}

void copy_window_snapshot(QWidget* window) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QImage picture = window ? window->grab().toImage() : QImage();
    if (picture.isNull())
        clipboard->clear();
    else
        clipboard->setImage(picture);
}

QWidget* find_process_window(qint64 pid, int time_limit_ms) {
    if (pid != QCoreApplication::applicationPid()) return nullptr;
    QElapsedTimer clock;
    clock.start();
    // Processing events may destroy widgets of the list.
    QList<QPointer<QWidget>> candidates;
    for (QWidget* widget : QApplication::topLevelWidgets()) candidates.push_back(widget);
    for (const QPointer<QWidget>& candidate : candidates) {
        if (clock.elapsed() >= time_limit_ms) break;
        if (!candidate || !candidate->isVisible()) continue;
        if (!candidate->parentWidget()) return candidate;
        QCoreApplication::processEvents();
    }
    return nullptr;
}

void timed_message_box(const QString& text, const QString& caption, int style, int timeout_ms,
                       QWidget* owner) {
    if (!owner) owner = find_process_window(QCoreApplication::applicationPid(), 1000);
    // On the heap: the owner may be destroyed while the box runs, and takes
    // the box with it.
    QPointer<QMessageBox> box =
        new QMessageBox(icon_for_style(style), caption, text, buttons_for_style(style), owner);
    ui::apply_message_box_look(*box);
    if (timeout_ms >= 0) {
        QMessageBox* target = box.data();
        QTimer::singleShot(timeout_ms, target, [target] { target->done(0); });
    }
    box->exec();
    delete box;
}

int windows_version_code() {
    return 0;
}

void clean_notification_area() {
    const int code = windows_version_code();
    if (code == 6) {
        clean_toolbar(NotificationToolbar::main_area);
    } else if (code > 6) {
        clean_toolbar(NotificationToolbar::main_area);
        clean_toolbar(NotificationToolbar::overflow_area);
    }
}

bool desktop_places_windows() {
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool has_notification_area() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

}  // namespace velmora
