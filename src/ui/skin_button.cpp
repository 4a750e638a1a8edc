#include "ui/skin_button.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/skin_style.h"

namespace velmora::ui {

SkinButton::SkinButton(const QString& text, QWidget* parent) : SkinControl(parent), text_(text) {
    set_clickable(true);
    setCursor(Qt::PointingHandCursor);
}

void SkinButton::set_text(const QString& text) {
    if (text == text_) return;
    text_ = text;
    update();
}

void SkinButton::paintEvent(QPaintEvent*) {
    if (opacity() == 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(paint_opacity() * (isEnabled() ? 1.0 : 0.5));
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(face, 4, 4);
    painter.fillPath(outline, color_of_argb(skin::kSelectionTint));
    if (isEnabled() && pressed())
        painter.fillPath(outline, color_of_argb(skin::kPressTint));
    else if (isEnabled() && hovered())
        painter.fillPath(outline, color_of_argb(skin::kButtonHoverTint));
    painter.setPen(color_of_argb(isEnabled() && hovered() ? skin::kAccent : skin::kPanelBorder));
    painter.drawPath(outline);
    painter.setPen(color_of_argb(isEnabled() ? skin::kText : skin::kTextDisabled));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text_);
}

}  // namespace velmora::ui
