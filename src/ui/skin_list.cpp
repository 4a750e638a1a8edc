#include "ui/skin_list.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <algorithm>

namespace velmora::ui {

namespace {
constexpr int kBarWidth = 5;
constexpr int kBarMargin = 2;
constexpr int kBarHitWidth = 12;
constexpr int kBarMinimumLength = 24;
constexpr int kWheelStep = 60;  // pixels per wheel notch
}  // namespace

SkinList::SkinList(QWidget* parent)
    : QAbstractScrollArea(parent),
      background_(skin::kListBackground),
      scroll_animation_(new QVariantAnimation(this)) {
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setFont(skin_font(9));
    verticalScrollBar()->setSingleStep(kDefaultRowHeight);
    scroll_animation_->setDuration(180);
    scroll_animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(scroll_animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { verticalScrollBar()->setValue(value.toInt()); });
}

SkinList::~SkinList() = default;

void SkinList::set_opacity(int value) {
    const int clamped = clamp_opacity(value);
    if (clamped == opacity_) return;
    opacity_ = clamped;
    viewport()->update();
}

void SkinList::set_background_color(std::uint32_t argb) {
    background_ = argb;
    viewport()->update();
}

void SkinList::set_bottom_margin(int pixels) {
    setViewportMargins(0, 0, 0, std::max(0, pixels));
    update_scroll_range();
}

// ---- columns

int SkinList::insert_column(const QString& title, int width, Qt::Alignment alignment,
                            const QFont& font, std::uint32_t header_color) {
    Column column;
    column.title = title;
    column.width = std::max(0, width);
    column.alignment = alignment;
    column.font = font;
    column.header_color = header_color;
    column.metrics = QFontMetrics(font);
    columns_.push_back(std::move(column));
    viewport()->update();
    return column_count() - 1;
}

bool SkinList::set_column_width(int column, int width) {
    if (column < 0 || column >= column_count()) return false;
    columns_[column].width = std::max(0, width);
    viewport()->update();
    return true;
}

int SkinList::column_width(int column) const {
    if (column < 0 || column >= column_count()) return -1;
    return columns_[column].width;
}

QString SkinList::column_title(int column) const {
    if (column < 0 || column >= column_count()) return {};
    return columns_[column].title;
}

void SkinList::set_header_visible(bool visible) {
    if (visible == header_visible_) return;
    header_visible_ = visible;
    update_scroll_range();
}

// ---- rows

void SkinList::restack_from(int row) {
    int top = row > 0 ? row_top_[row - 1] + rows_[row - 1].height : 0;
    for (std::size_t i = static_cast<std::size_t>(std::max(row, 0)); i < rows_.size(); ++i) {
        row_top_[i] = top;
        top += rows_[i].height;
    }
    content_height_ = top;
}

int SkinList::insert_item(int position, int height) {
    if (height < 1) height = kDefaultRowHeight;
    const int count = item_count();
    if (position < 0 || position > count) position = count;
    Row row;
    row.height = height;
    row.cells.resize(columns_.size());
    if (position == count) {
        // The common case, one append per entry of a fill: no restacking.
        rows_.push_back(std::move(row));
        row_top_.push_back(content_height_);
        content_height_ += height;
    } else {
        rows_.insert(rows_.begin() + position, std::move(row));
        row_top_.insert(row_top_.begin() + position, 0);
        restack_from(position);
        if (selected_ >= position) ++selected_;
        if (hovered_ >= position) ++hovered_;
    }
    update_scroll_range();
    return position;
}

bool SkinList::delete_item(int row) {
    if (row == -1) {
        rows_.clear();
        row_top_.clear();
        content_height_ = 0;
        selected_ = -1;
        scroll_animation_->stop();
        scroll_target_ = 0;
        update_scroll_range();
        set_hovered(-1);
        return true;
    }
    if (row < 0 || row >= item_count()) return false;
    rows_.erase(rows_.begin() + row);
    row_top_.erase(row_top_.begin() + row);
    restack_from(row);
    if (selected_ == row)
        selected_ = -1;
    else if (selected_ > row)
        --selected_;
    update_scroll_range();
    if (hovered_ == row)
        set_hovered(-1);
    else if (hovered_ > row)
        --hovered_;
    return true;
}

// ---- cells

const SkinList::Cell* SkinList::cell(int row, int column) const {
    if (row < 0 || row >= item_count() || column < 0 || column >= column_count()) return nullptr;
    const Row& stored = rows_[row];
    if (column >= static_cast<int>(stored.cells.size())) return nullptr;
    return &stored.cells[column];
}

SkinList::Cell* SkinList::cell_for_write(int row, int column) {
    if (row < 0 || row >= item_count() || column < 0 || column >= column_count()) return nullptr;
    Row& stored = rows_[row];
    // Columns added after the row was inserted get their cells here.
    if (column >= static_cast<int>(stored.cells.size())) stored.cells.resize(columns_.size());
    return &stored.cells[column];
}

bool SkinList::set_item_title(int row, int column, const QString& title) {
    Cell* target = cell_for_write(row, column);
    if (!target) return false;
    target->title = title;
    viewport()->update(row_rect(row));
    return true;
}

QString SkinList::item_title(int row, int column) const {
    const Cell* source = cell(row, column);
    return source ? source->title : QString();
}

bool SkinList::set_item_font_color(int row, int column, std::uint32_t argb) {
    Cell* target = cell_for_write(row, column);
    if (!target) return false;
    target->color = argb;
    viewport()->update(row_rect(row));
    return true;
}

std::uint32_t SkinList::item_font_color(int row, int column) const {
    if (row < 0 || row >= item_count() || column < 0 || column >= column_count()) return 0;
    const Cell* source = cell(row, column);
    return source ? source->color : skin::kListText;
}

// ---- elements

int SkinList::insert_element(int column, QRect rect_in_cell, const QIcon& picture) {
    if (column < 0 || column >= column_count()) return -1;
    Element element;
    element.rect = rect_in_cell;
    element.picture = picture;
    columns_[column].elements.push_back(std::move(element));
    return static_cast<int>(columns_[column].elements.size()) - 1;
}

int SkinList::element_count(int column) const {
    if (column < 0 || column >= column_count()) return 0;
    return static_cast<int>(columns_[column].elements.size());
}

bool SkinList::set_element_visible(int row, int column, int element, bool visible) {
    if (element < 0 || element >= element_count(column)) return false;
    Cell* target = cell_for_write(row, column);
    if (!target) return false;
    auto& shown = target->shown_elements;
    if (static_cast<int>(shown.size()) <= element) {
        if (!visible) return true;
        shown.resize(columns_[column].elements.size(), false);
    }
    shown[element] = visible;
    viewport()->update(row_rect(row));
    return true;
}

bool SkinList::element_visible(int row, int column, int element) const {
    if (element < 0 || element >= element_count(column)) return false;
    const Cell* source = cell(row, column);
    return source && element < static_cast<int>(source->shown_elements.size()) &&
           source->shown_elements[element];
}

// ---- focus, selection, geometry

void SkinList::set_focus() {
    setFocus(Qt::OtherFocusReason);
}

void SkinList::set_selected_row(int row) {
    if (row < -1 || row >= item_count()) row = -1;
    if (row == selected_) return;
    selected_ = row;
    viewport()->update();
    emit selection_changed(row);
}

int SkinList::first_row_at(int content_y) const {
    const auto after = std::upper_bound(row_top_.begin(), row_top_.end(), content_y);
    return static_cast<int>(after - row_top_.begin()) - 1;
}

int SkinList::row_at(QPoint viewport_point) const {
    const int top = header_height();
    if (viewport_point.x() < 0 || viewport_point.x() >= viewport()->width() ||
        viewport_point.y() < top || viewport_point.y() >= viewport()->height())
        return -1;
    const int content_y = viewport_point.y() - top + verticalScrollBar()->value();
    if (content_y >= content_height_) return -1;
    return first_row_at(content_y);
}

QRect SkinList::row_rect(int row) const {
    if (row < 0 || row >= item_count()) return {};
    return QRect(0, row_top_[row] - verticalScrollBar()->value() + header_height(),
                 viewport()->width(), rows_[row].height);
}

void SkinList::scroll_to_row(int row) {
    if (row < 0 || row >= item_count()) return;
    QScrollBar* bar = verticalScrollBar();
    const int visible = std::max(0, viewport()->height() - header_height());
    const int top = row_top_[row];
    const int bottom = top + rows_[row].height;
    scroll_animation_->stop();
    if (top < bar->value())
        bar->setValue(top);
    else if (bottom > bar->value() + visible)
        bar->setValue(bottom - visible);
    scroll_target_ = bar->value();
}

void SkinList::update_scroll_range() {
    QScrollBar* bar = verticalScrollBar();
    const int visible = std::max(0, viewport()->height() - header_height());
    bar->setRange(0, std::max(0, content_height_ - visible));
    bar->setPageStep(std::max(1, visible));
    scroll_target_ = std::clamp(scroll_target_, bar->minimum(), bar->maximum());
    viewport()->update();
}

void SkinList::smooth_scroll_to(int value) {
    QScrollBar* bar = verticalScrollBar();
    value = std::clamp(value, bar->minimum(), bar->maximum());
    scroll_target_ = value;
    scroll_animation_->stop();
    if (!isVisible() || value == bar->value()) {
        bar->setValue(value);
        return;
    }
    scroll_animation_->setStartValue(bar->value());
    scroll_animation_->setEndValue(value);
    scroll_animation_->start();
}

void SkinList::set_hovered(int row) {
    if (row == hovered_) return;
    const int previous = hovered_;
    hovered_ = row;
    viewport()->update();
    if (previous >= 0) emit row_left(previous);
    if (row >= 0) emit row_entered(row);
}

void SkinList::track_pointer(QPoint viewport_point) {
    last_pointer_ = viewport_point;
    const bool over_bar = in_bar_zone(viewport_point);
    if (over_bar != bar_hovered_) {
        bar_hovered_ = over_bar;
        viewport()->update();
    }
    set_hovered(row_at(viewport_point));
}

void SkinList::move_selection(int delta) {
    const int count = item_count();
    if (count == 0) return;
    const int from = selected_ >= 0 ? selected_ : (delta > 0 ? -1 : count);
    const int to = std::clamp(from + delta, 0, count - 1);
    set_selected_row(to);
    scroll_to_row(to);
}

// ---- scroll bar

bool SkinList::scrollable() const {
    return verticalScrollBar()->maximum() > 0;
}

QRectF SkinList::bar_track() const {
    const int top = header_height() + 3;
    return QRectF(viewport()->width() - kBarWidth - kBarMargin, top, kBarWidth,
                  std::max(0, viewport()->height() - top - 3));
}

QRectF SkinList::bar_handle() const {
    const QScrollBar* bar = verticalScrollBar();
    const QRectF track = bar_track();
    if (bar->maximum() <= 0 || track.height() <= 0) return {};
    const qreal page = bar->pageStep();
    qreal length = track.height() * page / (bar->maximum() + page);
    length = std::min(track.height(), std::max<qreal>(kBarMinimumLength, length));
    const qreal top =
        track.top() + (track.height() - length) * bar->value() / static_cast<qreal>(bar->maximum());
    return QRectF(track.left(), top, track.width(), length);
}

bool SkinList::in_bar_zone(QPoint viewport_point) const {
    return scrollable() && viewport_point.x() >= viewport()->width() - kBarHitWidth &&
           viewport_point.y() >= header_height();
}

void SkinList::paint_bar(QPainter& painter) {
    const QRectF handle = bar_handle();
    if (handle.isEmpty()) return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_of_argb(bar_hovered_ || dragging_bar_ ? 0x70FFFFFF : 0x38FFFFFF));
    painter.drawRoundedRect(handle, kBarWidth / 2.0, kBarWidth / 2.0);
}

// ---- events

void SkinList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    update_scroll_range();
}

void SkinList::scrollContentsBy(int, int) {
    viewport()->update();
    // The rows moved under a pointer that stayed where it was.
    if (pointer_inside_ && !dragging_bar_) track_pointer(last_pointer_);
}

QString SkinList::cut_text_at(QPoint viewport_point) const {
    const int row = row_at(viewport_point);
    if (row < 0) return {};
    int x = 0;
    for (int c = 0; c < column_count(); ++c) {
        const Column& column = columns_[c];
        if (column.width <= 0) continue;
        const int left = x;
        x += column.width;
        if (viewport_point.x() < left || viewport_point.x() >= x) continue;
        const Row& stored = rows_[row];
        if (c >= static_cast<int>(stored.cells.size())) return {};
        const QString& title = stored.cells[c].title;
        // The same text area the painting uses.
        const int pad = std::min(4, column.width / 6);
        const int room = column.width - 2 * pad;
        return column.metrics.horizontalAdvance(title) > room ? title : QString();
    }
    return {};
}

bool SkinList::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::ToolTip: {
            auto* help = static_cast<QHelpEvent*>(event);
            const QString text = cut_text_at(help->pos());
            if (text.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), text, viewport());
            return true;
        }
        case QEvent::Enter:
            pointer_inside_ = true;
            break;
        case QEvent::Leave:
            pointer_inside_ = false;
            bar_hovered_ = false;
            set_hovered(-1);
            break;
        default:
            break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void SkinList::enterEvent(QEnterEvent* event) {
    QAbstractScrollArea::enterEvent(event);
    emit pointer_entered();
}

void SkinList::leaveEvent(QEvent* event) {
    QAbstractScrollArea::leaveEvent(event);
    emit pointer_left();
}

void SkinList::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    if (in_bar_zone(point)) {
        const QRectF handle = bar_handle();
        if (handle.contains(QPointF(handle.center().x(), point.y()))) {
            dragging_bar_ = true;
            drag_offset_ = point.y() - handle.top();
        } else {
            // A press on the track pages toward the pointer.
            const int page = verticalScrollBar()->pageStep();
            smooth_scroll_to(scroll_target_ + (point.y() < handle.top() ? -page : page));
        }
        viewport()->update();
        event->accept();
        return;
    }
    set_selected_row(row_at(point));
    event->accept();
}

void SkinList::contextMenuEvent(QContextMenuEvent* event) {
    // The menu key names the selected row; a click names the row under it.
    const int row = event->reason() == QContextMenuEvent::Mouse ? row_at(event->pos()) : selected_;
    if (row < 0) {
        event->ignore();
        return;
    }
    set_selected_row(row);
    event->accept();
    QPoint at = event->globalPos();
    if (event->reason() != QContextMenuEvent::Mouse) {
        const QRect rect = row_rect(row);
        at = viewport()->mapToGlobal(QPoint(rect.left() + 12, rect.center().y()));
    }
    emit row_menu_requested(row, at);
}

void SkinList::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (event->button() != Qt::LeftButton || in_bar_zone(point)) {
        event->accept();
        return;
    }
    const int row = row_at(point);
    set_selected_row(row);
    event->accept();
    if (row >= 0) emit row_activated(row);
}

void SkinList::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (dragging_bar_) {
        const QRectF track = bar_track();
        const QRectF handle = bar_handle();
        const qreal travel = track.height() - handle.height();
        if (travel > 0) {
            const qreal fraction = (point.y() - drag_offset_ - track.top()) / travel;
            scroll_animation_->stop();
            verticalScrollBar()->setValue(
                static_cast<int>(std::lround(fraction * verticalScrollBar()->maximum())));
            scroll_target_ = verticalScrollBar()->value();
        }
        last_pointer_ = point;
        event->accept();
        return;
    }
    track_pointer(point);
    event->accept();
}

void SkinList::mouseReleaseEvent(QMouseEvent* event) {
    if (dragging_bar_ && event->button() == Qt::LeftButton) {
        dragging_bar_ = false;
        track_pointer(event->position().toPoint());
    }
    event->accept();
}

void SkinList::wheelEvent(QWheelEvent* event) {
    QScrollBar* bar = verticalScrollBar();
    if (!event->pixelDelta().isNull()) {
        // Touchpads already deliver smooth pixel steps.
        scroll_animation_->stop();
        bar->setValue(bar->value() - event->pixelDelta().y());
        scroll_target_ = bar->value();
    } else if (event->angleDelta().y() != 0) {
        const int from = scroll_animation_->state() == QAbstractAnimation::Running ? scroll_target_
                                                                                   : bar->value();
        smooth_scroll_to(from - event->angleDelta().y() * kWheelStep / 120);
    }
    event->accept();
}

void SkinList::keyPressEvent(QKeyEvent* event) {
    const int visible_rows =
        std::max(1, (viewport()->height() - header_height()) / kDefaultRowHeight);
    switch (event->key()) {
        case Qt::Key_Up:
            move_selection(-1);
            break;
        case Qt::Key_Down:
            move_selection(1);
            break;
        case Qt::Key_PageUp:
            move_selection(-visible_rows);
            break;
        case Qt::Key_PageDown:
            move_selection(visible_rows);
            break;
        case Qt::Key_Home:
            move_selection(-item_count());
            break;
        case Qt::Key_End:
            move_selection(item_count());
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (selected_ >= 0) emit row_activated(selected_);
            break;
        default:
            QAbstractScrollArea::keyPressEvent(event);
            return;
    }
    event->accept();
}

void SkinList::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    emit focus_notified(Focus::gained);
}

void SkinList::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    emit focus_notified(Focus::lost);
}

// ---- painting

void SkinList::paintEvent(QPaintEvent* event) {
    if (opacity_ == 0) return;
    QPainter painter(viewport());
    painter.setOpacity(opacity_ / 255.0);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    const QRect area = viewport()->rect();
    if ((background_ >> 24) != 0) {
        QPainterPath panel;
        panel.addRoundedRect(QRectF(area), 8, 8);
        painter.fillPath(panel, color_of_argb(background_));
    }

    const int top = header_height();
    const int scroll = verticalScrollBar()->value();
    const QRect rows_area(0, top, area.width(), area.height() - top);
    const QRect dirty = event->rect() & rows_area;
    if (!dirty.isEmpty() && !rows_.empty()) {
        painter.save();
        painter.setClipRect(rows_area);
        // Only the rows that meet the dirty part of the viewport.
        for (int row = std::max(0, first_row_at(dirty.top() - top + scroll)); row < item_count();
             ++row) {
            const QRect rect(0, row_top_[row] - scroll + top, area.width(), rows_[row].height);
            if (rect.top() > dirty.bottom()) break;
            paint_row(painter, row, rect);
        }
        painter.restore();
    }
    if (header_visible_) paint_header(painter);
    paint_bar(painter);
}

void SkinList::paint_header(QPainter& painter) {
    const QRect rect(0, 0, viewport()->width(), kHeaderHeight);
    painter.fillRect(rect, color_of_argb(0x0DFFFFFF));
    painter.fillRect(QRect(0, rect.bottom(), rect.width(), 1), color_of_argb(skin::kSeparator));
    int x = 0;
    for (const Column& column : columns_) {
        if (column.width <= 0) continue;
        const int pad = std::min(4, column.width / 6);
        const QRect cell = QRect(x, 0, column.width, kHeaderHeight).adjusted(pad, 0, -pad, 0);
        x += column.width;
        if (column.title.isEmpty() || cell.width() <= 0) continue;
        Qt::Alignment alignment = column.alignment;
        if (!(alignment & Qt::AlignVertical_Mask)) alignment |= Qt::AlignVCenter;
        painter.setFont(column.font);
        painter.setPen(color_of_argb(column.header_color));
        painter.drawText(cell, static_cast<int>(alignment) | Qt::TextSingleLine,
                         column.metrics.elidedText(column.title, Qt::ElideRight, cell.width()));
    }
}

void SkinList::paint_row(QPainter& painter, int row, const QRect& rect) {
    const Row& stored = rows_[row];
    const QRectF tint = QRectF(rect).adjusted(2, 1, -2, -1);
    painter.setPen(Qt::NoPen);
    if (row == selected_) {
        painter.setBrush(color_of_argb(skin::kSelectionTint));
        painter.drawRoundedRect(tint, 6, 6);
    }
    if (row == hovered_) {
        painter.setBrush(color_of_argb(skin::kHoverTint));
        painter.drawRoundedRect(tint, 6, 6);
    }
    if (row + 1 < item_count() && row != selected_ && row != hovered_ && row + 1 != selected_ &&
        row + 1 != hovered_)
        painter.fillRect(QRect(8, rect.bottom(), rect.width() - 16, 1),
                         color_of_argb(skin::kSeparator));

    const qreal ratio = device_pixel_ratio_of(painter);
    int x = 0;
    for (int c = 0; c < column_count(); ++c) {
        const Column& column = columns_[c];
        if (column.width <= 0) continue;
        const QRect cell(x, rect.top(), column.width, rect.height());
        x += column.width;
        if (c >= static_cast<int>(stored.cells.size())) continue;
        const Cell& content = stored.cells[c];

        if (!content.title.isEmpty()) {
            const int pad = std::min(4, column.width / 6);
            const QRect text_area = cell.adjusted(pad, 0, -pad, 0);
            if (text_area.width() > 0) {
                Qt::Alignment alignment = column.alignment;
                if (!(alignment & Qt::AlignVertical_Mask)) alignment |= Qt::AlignVCenter;
                painter.setFont(column.font);
                painter.setPen(color_of_argb(content.color));
                painter.drawText(
                    text_area, static_cast<int>(alignment) | Qt::TextSingleLine,
                    column.metrics.elidedText(content.title, Qt::ElideRight, text_area.width()));
            }
        }

        for (std::size_t e = 0; e < content.shown_elements.size() && e < column.elements.size();
             ++e) {
            if (!content.shown_elements[e]) continue;
            const Element& element = column.elements[e];
            const QRect placed = element.rect.translated(cell.topLeft());
            if (!placed.intersects(cell)) continue;
            if (element.cached_ratio != ratio) {
                element.cached = crisp_pixmap(element.picture, element.rect.size(), ratio);
                element.cached_ratio = ratio;
            }
            if (element.cached.isNull()) continue;
            QRectF target(QPointF(), element.cached.deviceIndependentSize());
            target.moveCenter(QRectF(placed).center());
            target.moveTopLeft(snap_to_device(target.topLeft(), ratio));
            painter.save();
            painter.setClipRect(cell, Qt::IntersectClip);
            painter.drawPixmap(target, element.cached, QRectF(element.cached.rect()));
            painter.restore();
        }
    }
}

}  // namespace velmora::ui
