// The rank-over-time chart of one topic, painted in the skin: one line per
// source that held it, its name and figures in the legend above, rank 1 on
// top, time along the bottom and a gap wherever the topic was off a list.
// Without a trend it shows a message in its place.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "app/hot_source.h"
#include "history/trend_queries.h"

namespace velmora {

// The source's line colour and its short name.
QColor trend_source_color(HotSource source);
QString trend_source_name(HotSource source);
// "3小时20分", "45分钟", "2天5小时", "不到1分钟".
QString trend_duration_text(HistoryTime length);

class TrendChart : public QWidget {
    Q_OBJECT

  public:
    explicit TrendChart(QWidget* parent = nullptr);

    // Draws `trend`; a trend without sources shows `empty_text` instead.
    void set_trend(TopicTrend trend, const QString& empty_text);
    // A message in place of the chart; `detail` goes on a line of its own.
    void set_message(const QString& headline, const QString& detail = QString());

    bool showing_chart() const { return !trend_.sources.empty(); }
    // The headline and detail shown instead of a chart, one line each.
    QString message() const;
    const TopicTrend& trend() const { return trend_; }
    // The legend's entries in order, each the source's name with its figures.
    QStringList legend() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void paint_message(QPainter& painter);
    void paint_chart(QPainter& painter);

    TopicTrend trend_;
    QString headline_;
    QString detail_;
};

}  // namespace velmora
