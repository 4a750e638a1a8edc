#include "ui/skin_progress.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "ui/skin_style.h"

namespace velmora::ui {

SkinProgress::SkinProgress(QWidget* parent) : SkinControl(parent) {}

void SkinProgress::set_position(int percent) {
    percent = std::clamp(percent, 0, 100);
    if (percent == position_) return;
    position_ = percent;
    update();
}

void SkinProgress::paintEvent(QPaintEvent*) {
    if (opacity() == 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(paint_opacity());
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = std::min<qreal>(4, track.height() / 2);
    QPainterPath outline;
    outline.addRoundedRect(track, radius, radius);
    painter.fillPath(outline, color_of_argb(skin::kListBackground));
    if (position_ > 0) {
        QPainterPath filled;
        filled.addRoundedRect(
            QRectF(track.left(), track.top(), track.width() * position_ / 100.0, track.height()),
            radius, radius);
        painter.fillPath(filled.intersected(outline), color_of_argb(skin::kAccent));
    }
    painter.setPen(color_of_argb(skin::kPanelBorder));
    painter.drawPath(outline);
    painter.setPen(color_of_argb(skin::kText));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine,
                     QString::number(position_) + QLatin1Char('%'));
}

}  // namespace velmora::ui
