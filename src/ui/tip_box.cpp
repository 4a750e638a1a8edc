#include "ui/tip_box.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QTextLayout>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "platform/desktop_qt.h"
#include "ui/skin_style.h"

namespace velmora::ui {

namespace {

constexpr int kPaddingX = 8;
constexpr int kPaddingY = 6;
constexpr int kRadius = 4;
// The tip opens this far from the pointer so that it never lies under it
// (which would take the pointer away from the control that asked for it).
constexpr QPoint kPointerOffset(14, 20);

class TipWindow : public QWidget {
  public:
    TipWindow(const QString& text, std::uint32_t background, std::uint32_t text_color,
              const QFont& font, int width_limit, std::optional<std::uint32_t> border)
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                               Qt::WindowTransparentForInput),
          text_(text),
          background_(background),
          text_color_(text_color),
          border_(border),
          layout_(QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator), font) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFont(font);
        expiry_.setSingleShot(true);
        lay_out(width_limit);
        keep_rounded_shape(this, kRadius);
    }

    const QString& text() const { return text_; }
    QTimer& expiry() { return expiry_; }

    void place_near(QPoint pointer) {
        QScreen* screen = QGuiApplication::screenAt(pointer);
        if (!screen) screen = QGuiApplication::primaryScreen();
        QPoint at = pointer + kPointerOffset;
        if (screen) {
            const QRect area = screen->availableGeometry();
            if (at.x() + width() > area.right() + 1) at.setX(area.right() + 1 - width());
            // No room below: above the pointer instead.
            if (at.y() + height() > area.bottom() + 1) at.setY(pointer.y() - 8 - height());
            at.setX(std::max(at.x(), area.left()));
            at.setY(std::max(at.y(), area.top()));
        }
        move(at);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(box, kRadius, kRadius);
        painter.fillPath(path, color_of_argb(background_));
        if (border_) {
            painter.setPen(QPen(color_of_argb(*border_), 1.0));
            painter.drawPath(path);
        }
        painter.setPen(color_of_argb(text_color_));
        layout_.draw(&painter, QPointF(kPaddingX, kPaddingY));
    }

  private:
    void lay_out(int width_limit) {
        int line_width = width_limit > 0 ? width_limit - 2 * kPaddingX : 0;
        if (line_width <= 0) {
            const QScreen* screen = QGuiApplication::primaryScreen();
            line_width = (screen ? screen->availableGeometry().width() : 1920) - 2 * kPaddingX;
        }
        line_width = std::max(line_width, 1);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout_.setTextOption(option);
        layout_.setCacheEnabled(true);
        qreal text_width = 0;
        qreal y = 0;
        layout_.beginLayout();
        for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
            line.setLineWidth(line_width);
            line.setPosition(QPointF(0, y));
            y += line.height();
            text_width = std::max(text_width, line.naturalTextWidth());
        }
        layout_.endLayout();
        resize(static_cast<int>(std::ceil(std::min<qreal>(text_width, line_width))) + 2 * kPaddingX,
               static_cast<int>(std::ceil(y)) + 2 * kPaddingY);
    }

    QString text_;
    std::uint32_t background_;
    std::uint32_t text_color_;
    std::optional<std::uint32_t> border_;
    QTextLayout layout_;
    QTimer expiry_;
};

QPointer<TipWindow>& open_tip() {
    static QPointer<TipWindow> tip;
    return tip;
}

void delete_open_tip_at_quit() {
    static bool connected = false;
    if (connected || !QCoreApplication::instance()) return;
    connected = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     [] { close_tip(); });
}

}  // namespace

void pop_up_tip(const QString& text, std::uint32_t background, std::uint32_t text_color,
                const QFont& font, int width_limit, int opacity, int display_ms,
                std::optional<std::uint32_t> border_color) {
    close_tip();
    delete_open_tip_at_quit();
    auto* tip = new TipWindow(text, background, text_color, font, width_limit, border_color);
    open_tip() = tip;
    tip->setWindowOpacity(clamp_opacity(opacity) / 255.0);
    tip->place_near(QCursor::pos());
    if (display_ms > 0) {
        QObject::connect(&tip->expiry(), &QTimer::timeout, tip, [tip] {
            // Deleted later: this runs inside the tip's own timer.
            if (open_tip() == tip) open_tip() = nullptr;
            tip->hide();
            tip->deleteLater();
        });
        tip->expiry().start(display_ms);
    }
    tip->show();
}

void close_tip() {
    TipWindow* tip = open_tip();
    if (!tip) return;
    open_tip() = nullptr;
    tip->hide();
    delete tip;
}

bool tip_shown() {
    return open_tip() && open_tip()->isVisible();
}

QString tip_text() {
    return tip_shown() ? open_tip()->text() : QString();
}

QRect tip_geometry() {
    return tip_shown() ? open_tip()->geometry() : QRect();
}

}  // namespace velmora::ui
