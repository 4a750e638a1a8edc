#include "windows/trend_chart_qt.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>

#include "ui/skin_style.h"
#include "windows/trend_chart_scale.h"

namespace velmora {
namespace {

constexpr int kLegendRowHeight = 20;
constexpr int kRankLabelWidth = 34;
constexpr int kTimeLabelHeight = 22;
constexpr int kMaxTimeTicks = 5;
// Beyond this many points a stay is drawn as a line only; its two ends keep
// their dots.
constexpr std::size_t kDottedRunLimit = 60;

QString rank_text(int rank) {
    return rank <= 0 ? QStringLiteral("置顶") : QStringLiteral("第%1名").arg(rank);
}

QString legend_text(const SourceTrend& source) {
    QString text = trend_source_name(source.source) + QStringLiteral("  最高") +
                   rank_text(source.best_rank) + QStringLiteral(" · 在榜") +
                   trend_duration_text(source.time_on_list);
    if (source.on_list_now) text += QStringLiteral(" · 仍在榜");
    return text;
}

}  // namespace

QColor trend_source_color(HotSource source) {
    switch (source) {
        case HotSource::weibo:
            return QColor(0xFF, 0x6B, 0x6B);
        case HotSource::baidu:
            return QColor(0x4D, 0x8D, 0xFF);
        case HotSource::toutiao:
            return QColor(0xFF, 0xC5, 0x3D);
        case HotSource::douyin:
            return QColor(0x2E, 0xE6, 0xD6);
        case HotSource::none:
            break;
    }
    return ui::color_of_argb(ui::skin::kTextMuted);
}

QString trend_source_name(HotSource source) {
    // Short names: the list's source column is narrow.
    switch (source) {
        case HotSource::weibo:
            return QStringLiteral("微博");
        case HotSource::baidu:
            return QStringLiteral("百度");
        case HotSource::toutiao:
            return QStringLiteral("头条");
        case HotSource::douyin:
            return QStringLiteral("抖音");
        case HotSource::none:
            break;
    }
    return QString();
}

QString trend_duration_text(HistoryTime length) {
    const HistoryTime minutes = std::max<HistoryTime>(length, 0) / kHistoryMinute;
    if (minutes < 1) return QStringLiteral("不到1分钟");
    if (minutes < 60) return QStringLiteral("%1分钟").arg(minutes);
    const HistoryTime hours = minutes / 60;
    if (hours < 24) {
        return minutes % 60 ? QStringLiteral("%1小时%2分").arg(hours).arg(minutes % 60)
                            : QStringLiteral("%1小时").arg(hours);
    }
    return hours % 24 ? QStringLiteral("%1天%2小时").arg(hours / 24).arg(hours % 24)
                      : QStringLiteral("%1天").arg(hours / 24);
}

TrendChart::TrendChart(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TrendChart::set_trend(TopicTrend trend, const QString& empty_text) {
    trend_ = std::move(trend);
    headline_ = trend_.sources.empty() ? empty_text : QString();
    detail_.clear();
    update();
}

void TrendChart::set_message(const QString& headline, const QString& detail) {
    trend_ = TopicTrend();
    headline_ = headline;
    detail_ = detail;
    update();
}

QString TrendChart::message() const {
    if (showing_chart()) return QString();
    return detail_.isEmpty() ? headline_ : headline_ + QLatin1Char('\n') + detail_;
}

QStringList TrendChart::legend() const {
    QStringList entries;
    for (const SourceTrend& source : trend_.sources) entries << legend_text(source);
    return entries;
}

void TrendChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (showing_chart())
        paint_chart(painter);
    else
        paint_message(painter);
}

void TrendChart::paint_message(QPainter& painter) {
    const QRect area = rect().adjusted(16, 0, -16, 0);
    const QFont headline_font = ui::skin_font(11);
    const QFont detail_font = ui::skin_font(9);
    const int flags = Qt::AlignHCenter | Qt::TextWordWrap;
    const QRect headline_box = QFontMetrics(headline_font).boundingRect(area, flags, headline_);
    const QRect detail_box =
        detail_.isEmpty() ? QRect() : QFontMetrics(detail_font).boundingRect(area, flags, detail_);
    const int gap = detail_.isEmpty() ? 0 : 8;
    int top = (height() - headline_box.height() - gap - detail_box.height()) / 2;
    painter.setFont(headline_font);
    painter.setPen(ui::color_of_argb(ui::skin::kText));
    painter.drawText(QRect(area.left(), top, area.width(), headline_box.height()), flags,
                     headline_);
    if (detail_.isEmpty()) return;
    top += headline_box.height() + gap;
    painter.setFont(detail_font);
    painter.setPen(ui::color_of_argb(ui::skin::kTextMuted));
    painter.drawText(QRect(area.left(), top, area.width(), detail_box.height()), flags, detail_);
}

void TrendChart::paint_chart(QPainter& painter) {
    // Legend: a swatch of the line, the name and its figures for each source.
    const QFont legend_font = ui::skin_font(9);
    painter.setFont(legend_font);
    const QFontMetrics legend_metrics(legend_font);
    // Two entries a row when the longest fits its half, else one a row.
    int widest = 0;
    for (const SourceTrend& source : trend_.sources)
        widest = std::max(widest, legend_metrics.horizontalAdvance(legend_text(source)) + 32);
    const int columns = widest <= width() / 2 ? 2 : 1;
    const int column_width = width() / columns;
    const int legend_rows = static_cast<int>((trend_.sources.size() + columns - 1) / columns);
    for (std::size_t i = 0; i < trend_.sources.size(); ++i) {
        const SourceTrend& source = trend_.sources[i];
        const int x = static_cast<int>(i % columns) * column_width + 4;
        const int y = static_cast<int>(i / columns) * kLegendRowHeight;
        const QColor color = trend_source_color(source.source);
        painter.setPen(QPen(color, 2.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(x, y + kLegendRowHeight / 2.0),
                         QPointF(x + 14, y + kLegendRowHeight / 2.0));
        const QString name = trend_source_name(source.source);
        painter.setPen(color);
        const QRect name_box(x + 20, y, column_width - 24, kLegendRowHeight);
        painter.drawText(name_box, Qt::AlignLeft | Qt::AlignVCenter, name);
        const int figures_left = x + 24 + legend_metrics.horizontalAdvance(name);
        QString figures = legend_text(source).mid(name.size()).trimmed();
        figures = legend_metrics.elidedText(figures, Qt::ElideRight,
                                            std::max(0, x + column_width - 4 - figures_left));
        painter.setPen(ui::color_of_argb(ui::skin::kTextMuted));
        painter.drawText(QRect(figures_left, y, column_width, kLegendRowHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, figures);
    }

    const QRectF plot(
        kRankLabelWidth, legend_rows * kLegendRowHeight + 12,
        std::max(1, width() - kRankLabelWidth - 10),
        std::max(1, height() - legend_rows * kLegendRowHeight - 12 - kTimeLabelHeight));
    int best = trend_.sources.front().best_rank;
    int worst = best;
    for (const SourceTrend& source : trend_.sources) {
        best = std::min(best, source.best_rank);
        for (const RankPoint& point : source.ranks) worst = std::max(worst, point.rank);
    }
    const RankAxis axis = rank_axis(best, worst);
    const TimeSpan span = chart_time_span(trend_);
    const double span_length = std::max<double>(1.0, static_cast<double>(span.end - span.start));
    const auto x_of = [&](HistoryTime time) {
        const double offset = static_cast<double>(time) - static_cast<double>(span.start);
        return plot.left() + offset / span_length * plot.width();
    };
    const auto y_of = [&](int rank) {
        const double place = std::clamp(rank, axis.top, axis.bottom) - axis.top;
        return plot.top() + place / (axis.bottom - axis.top) * plot.height();
    };

    // Rank grid: the top place, then every step down to the bottom.
    const QFont axis_font = ui::skin_font(8);
    painter.setFont(axis_font);
    std::vector<int> rank_ticks{axis.top};
    for (std::int64_t rank = axis.step; rank <= axis.bottom; rank += axis.step) {
        if (rank > axis.top) rank_ticks.push_back(static_cast<int>(rank));
    }
    for (int rank : rank_ticks) {
        const double y = y_of(rank);
        painter.setPen(QPen(ui::color_of_argb(ui::skin::kSeparator), 1));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(ui::color_of_argb(ui::skin::kTextMuted));
        painter.drawText(QRectF(0, y - 8, kRankLabelWidth - 6, 16),
                         Qt::AlignRight | Qt::AlignVCenter,
                         rank <= 0 ? QStringLiteral("置顶") : QString::number(rank));
    }

    // Time ticks in local time.
    const QDateTime start_local = QDateTime::fromMSecsSinceEpoch(span.start);
    const HistoryTime utc_offset = static_cast<HistoryTime>(start_local.offsetFromUtc()) * 1000;
    const HistoryTime step = time_tick_step(span.end - span.start, kMaxTimeTicks);
    const QString format = step >= kHistoryDay ? QStringLiteral("M月d日") : QStringLiteral("HH:mm");
    for (HistoryTime tick : time_ticks(span, kMaxTimeTicks, utc_offset)) {
        const double x = x_of(tick);
        painter.setPen(QPen(ui::color_of_argb(ui::skin::kSeparator), 1, Qt::DotLine));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        painter.setPen(ui::color_of_argb(ui::skin::kTextMuted));
        painter.drawText(QRectF(x - 40, plot.bottom() + 4, 80, kTimeLabelHeight - 4),
                         Qt::AlignHCenter | Qt::AlignTop,
                         QDateTime::fromMSecsSinceEpoch(tick).toString(format));
    }
    painter.setPen(QPen(ui::color_of_argb(ui::skin::kPanelBorder), 1));
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());

    // One line per stay, dots on the points.
    painter.save();
    painter.setClipRect(plot.adjusted(-4, -4, 4, 4));
    for (const SourceTrend& source : trend_.sources) {
        const QColor color = trend_source_color(source.source);
        for (const std::span<const RankPoint> run : stay_runs(source)) {
            QPolygonF line;
            line.reserve(static_cast<qsizetype>(run.size()));
            for (const RankPoint& point : run) line << QPointF(x_of(point.time), y_of(point.rank));
            painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            if (line.size() > 1) painter.drawPolyline(line);
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            const bool dotted = run.size() <= kDottedRunLimit;
            for (qsizetype i = 0; i < line.size(); ++i) {
                if (dotted || i == 0 || i + 1 == line.size())
                    painter.drawEllipse(line[i], 2.6, 2.6);
            }
        }
    }
    painter.restore();
}

}  // namespace velmora
