#include "ui/message_box_look.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPalette>
#include <QString>
#include <QWindow>

#include "ui/skin_style.h"

namespace velmora::ui {
namespace {

QString css(std::uint32_t argb) {
    return color_of_argb(argb).name(QColor::HexArgb);
}

constexpr char kCaptionName[] = "velmora_box_caption";
// Room above the box's own layout for the caption.
constexpr int kCaptionHeight = 26;

// Keeps a frameless box's buttons centred (the box re-reads the style's
// choice when its style changes), and lets it be dragged by its background.
class FramelessBox : public QObject {
  public:
    explicit FramelessBox(QMessageBox& box) : QObject(&box), box_(box) {
        box.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &box_) return false;
        if (event->type() == QEvent::Show || event->type() == QEvent::StyleChange) {
            if (auto* buttons = box_.findChild<QDialogButtonBox*>())
                buttons->setCenterButtons(true);
        } else if (event->type() == QEvent::MouseButtonPress) {
            auto* press = static_cast<QMouseEvent*>(event);
            if (press->button() == Qt::LeftButton && box_.windowHandle())
                return box_.windowHandle()->startSystemMove();
        }
        return false;
    }

  private:
    QMessageBox& box_;
};

}  // namespace

void apply_message_box_look(QMessageBox& box) {
    // A box inherits the palette of its owner; set every colour it paints
    // with, so an owned box and an ownerless one look the same.
    QPalette palette = box.palette();
    const QColor panel = color_of_argb(skin::kPanelTop);
    const QColor text = color_of_argb(skin::kText);
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base}) {
        palette.setColor(role, panel);
    }
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(role, text);
    }
    palette.setColor(QPalette::Button, color_of_argb(skin::kSurface));
    box.setPalette(palette);
    // A box is answered, never minimised or maximised: it is frameless like
    // the program's windows, since window managers (openbox among them) keep
    // those buttons on any framed dialog whatever the window asks. Its
    // caption is shown inside, above the text.
    box.setWindowFlags((box.windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog |
                       Qt::FramelessWindowHint);
    if (!box.findChild<QLabel*>(QString::fromLatin1(kCaptionName))) {
        auto* caption = new QLabel(box.windowTitle(), &box);
        caption->setObjectName(QString::fromLatin1(kCaptionName));
        QFont caption_font = skin_font(10);
        caption_font.setBold(true);
        caption->setFont(caption_font);
        caption->move(14, 8);
        caption->adjustSize();
        if (QLayout* layout = box.layout()) {
            QMargins margins = layout->contentsMargins();
            margins.setTop(margins.top() + kCaptionHeight);
            layout->setContentsMargins(margins);
        }
        new FramelessBox(box);
    }
    box.setFont(skin_font(10));
    box.setStyleSheet(
        QStringLiteral("QMessageBox { background: %1; border: 1px solid %4; }"
                       "QMessageBox QLabel { color: %2; }"
                       "QMessageBox QPushButton { color: %2; background: %3;"
                       " border: 1px solid %4; border-radius: 4px;"
                       " min-width: 72px; min-height: 26px; padding: 2px 14px; }"
                       "QMessageBox QPushButton:hover { border-color: %5; }"
                       "QMessageBox QPushButton:pressed { background: %4; }"
                       "QMessageBox QPushButton:focus { border-color: %5; outline: none; }")
            .arg(css(skin::kPanelTop), css(skin::kText), css(skin::kSurface),
                 css(skin::kSurfaceBorder), css(skin::kAccent)));
    if (auto* buttons = box.findChild<QDialogButtonBox*>()) buttons->setCenterButtons(true);
}

QMessageBox::StandardButton show_message_box(QMessageBox::Icon icon, const QString& caption,
                                             const QString& text,
                                             QMessageBox::StandardButtons buttons, QWidget* owner) {
    QMessageBox box(icon, caption, text, buttons, owner);
    apply_message_box_look(box);
    const int answer = box.exec();
    return box.clickedButton() ? static_cast<QMessageBox::StandardButton>(answer)
                               : QMessageBox::NoButton;
}

}  // namespace velmora::ui
