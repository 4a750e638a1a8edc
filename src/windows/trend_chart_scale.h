// The axes of the rank-over-time chart: which ranks and which moments it
// spans and where its ticks go. Rank 1 (or the pinned place 0) is on top.
#pragma once

#include <span>
#include <vector>

#include "history/history_record.h"
#include "history/trend_queries.h"

namespace velmora {

struct RankAxis {
    int top = 1;     // 0 when a point sits in the pinned place, else 1
    int bottom = 1;  // the lowest place shown, a round number at or below the worst rank
    int step = 1;    // between labelled ticks below the top
};

// The rank axis for points whose ranks lie in best..worst.
RankAxis rank_axis(int best, int worst);

struct TimeSpan {
    HistoryTime start = 0;
    HistoryTime end = 0;
};

// The moments a trend's points cover, widened a little on both sides so
// the first and last points stand clear of the frame; a single moment gets
// an hour around it. Empty (0, 0) for a trend without points.
TimeSpan chart_time_span(const TopicTrend& trend);

// The distance between time ticks: the smallest of the usual steps (minutes,
// hours, days) that puts at most `max_ticks` ticks into `span`.
HistoryTime time_tick_step(HistoryTime span, int max_ticks);

// Tick moments inside `span`, on whole multiples of the step in local time
// (`utc_offset` is local time minus UTC).
std::vector<HistoryTime> time_ticks(TimeSpan span, int max_ticks, HistoryTime utc_offset);

// A source's points cut into its stays; each run is drawn as one line, and
// a gap is left between runs.
std::vector<std::span<const RankPoint>> stay_runs(const SourceTrend& source);

}  // namespace velmora
