#include "windows/trend_chart_scale.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace velmora {
namespace {

// Far beyond any real moment (some 30,000 years), far below overflow.
constexpr HistoryTime kLatestChartTime = 1'000'000'000'000'000;

}  // namespace

RankAxis rank_axis(int best, int worst) {
    RankAxis axis;
    axis.top = best <= 0 ? 0 : 1;
    worst = std::max(worst, 1);
    // The smallest round step (1, 2, 5 times a power of ten) that gives at
    // most five ticks below the top, however large a damaged file's ranks.
    std::int64_t step = 1;
    for (std::int64_t magnitude = 1; step * 5 < worst; magnitude *= 10) {
        for (const int factor : {1, 2, 5}) {
            step = magnitude * factor;
            if (step * 5 >= worst) break;
        }
    }
    const std::int64_t rounded = (worst + step - 1) / step * step;
    axis.step = static_cast<int>(step);
    axis.bottom =
        static_cast<int>(std::min<std::int64_t>(rounded, std::numeric_limits<int>::max()));
    if (axis.bottom <= axis.top) axis.bottom = axis.top + 1;
    return axis;
}

TimeSpan chart_time_span(const TopicTrend& trend) {
    bool any = false;
    TimeSpan span;
    for (const SourceTrend& source : trend.sources) {
        for (const RankPoint& point : source.ranks) {
            // A damaged file may hold any number; the span's arithmetic must not overflow.
            const HistoryTime time = std::clamp<HistoryTime>(point.time, 0, kLatestChartTime);
            span.start = any ? std::min(span.start, time) : time;
            span.end = any ? std::max(span.end, time) : time;
            any = true;
        }
    }
    if (!any) return {};
    const HistoryTime length = span.end - span.start;
    if (length <= 0) return {span.start - kHistoryHour / 2, span.end + kHistoryHour / 2};
    const HistoryTime margin = std::max<HistoryTime>(length / 25, kHistoryMinute);
    return {span.start - margin, span.end + margin};
}

HistoryTime time_tick_step(HistoryTime span, int max_ticks) {
    static constexpr HistoryTime kSteps[] = {
        kHistoryMinute,      5 * kHistoryMinute, 10 * kHistoryMinute, 15 * kHistoryMinute,
        30 * kHistoryMinute, kHistoryHour,       2 * kHistoryHour,    3 * kHistoryHour,
        6 * kHistoryHour,    12 * kHistoryHour,  kHistoryDay,         2 * kHistoryDay,
        7 * kHistoryDay,     14 * kHistoryDay,   30 * kHistoryDay};
    max_ticks = std::max(max_ticks, 1);
    for (HistoryTime step : kSteps) {
        if (span / step <= max_ticks) return step;
    }
    // Longer than any retention: steps of whole 30-day blocks.
    const HistoryTime block = 30 * kHistoryDay;
    return (span / max_ticks / block + 1) * block;
}

std::vector<HistoryTime> time_ticks(TimeSpan span, int max_ticks, HistoryTime utc_offset) {
    std::vector<HistoryTime> ticks;
    if (span.end <= span.start) return ticks;
    const HistoryTime step = time_tick_step(span.end - span.start, max_ticks);
    // The first multiple of the step (in local time) at or after the start.
    const HistoryTime local = span.start + utc_offset;
    HistoryTime first = local / step * step;
    if (first < local) first += step;
    for (HistoryTime tick = first - utc_offset; tick <= span.end; tick += step)
        ticks.push_back(tick);
    return ticks;
}

std::vector<std::span<const RankPoint>> stay_runs(const SourceTrend& source) {
    std::vector<std::span<const RankPoint>> runs;
    const std::vector<RankPoint>& points = source.ranks;
    std::size_t begin = 0;
    for (std::size_t i = 1; i <= points.size(); ++i) {
        if (i == points.size() || points[i].starts_stay) {
            if (i > begin) runs.emplace_back(points.data() + begin, i - begin);
            begin = i;
        }
    }
    return runs;
}

}  // namespace velmora
