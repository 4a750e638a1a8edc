#include "ui/message_box_look.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPalette>
#include <QString>

#include "ui/skin_style.h"

namespace velmora::ui {
namespace {

QString css(std::uint32_t argb) {
    return color_of_argb(argb).name(QColor::HexArgb);
}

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
    // A box is answered or closed, never minimised or maximised.
    box.setWindowFlags((box.windowFlags() & ~(Qt::WindowMinMaxButtonsHint)) | Qt::Dialog |
                       Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    if (auto* buttons = box.findChild<QDialogButtonBox*>()) buttons->setCenterButtons(true);
    box.setFont(skin_font(10));
    box.setStyleSheet(
        QStringLiteral("QMessageBox { background: %1; }"
                       "QMessageBox QLabel { color: %2; }"
                       "QMessageBox QPushButton { color: %2; background: %3;"
                       " border: 1px solid %4; border-radius: 4px;"
                       " min-width: 72px; min-height: 26px; padding: 2px 14px; }"
                       "QMessageBox QPushButton:hover { border-color: %5; }"
                       "QMessageBox QPushButton:pressed { background: %4; }"
                       "QMessageBox QPushButton:focus { border-color: %5; outline: none; }")
            .arg(css(skin::kPanelTop), css(skin::kText), css(skin::kSurface),
                 css(skin::kSurfaceBorder), css(skin::kAccent)));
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
