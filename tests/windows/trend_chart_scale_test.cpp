// The chart's axes: round rank steps with rank 1 (or the pinned place) on
// top, time ticks on local whole steps, and stays cut where the topic left.
#include "windows/trend_chart_scale.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>

namespace velmora {
namespace {

TEST(RankAxis, RoundStepsAtMostFiveTicksWithTheTopPlaceFirst) {
    struct Case {
        int best, worst;
        RankAxis axis;
    };
    const Case cases[] = {
        {1, 1, {1, 2, 1}},                      // one place still gets a height
        {1, 3, {1, 3, 1}},                      //
        {2, 6, {1, 6, 2}},                      //
        {1, 12, {1, 15, 5}},                    //
        {3, 50, {1, 50, 10}},                   // a full Weibo list
        {0, 51, {0, 60, 20}},                   // the pinned place above rank 1
        {1, 0, {1, 2, 1}},                      // no rank below the top
        {-5, -1, {0, 1, 1}},                    // nonsense ranks from a damaged file
        {1, INT_MAX, {1, INT_MAX, 500000000}},  // stays bounded: a handful of ticks
    };
    for (const Case& c : cases) {
        const RankAxis axis = rank_axis(c.best, c.worst);
        EXPECT_EQ(axis.top, c.axis.top) << c.best << ".." << c.worst;
        EXPECT_EQ(axis.bottom, c.axis.bottom) << c.best << ".." << c.worst;
        EXPECT_EQ(axis.step, c.axis.step) << c.best << ".." << c.worst;
        EXPECT_LE(axis.bottom / axis.step, 6) << c.best << ".." << c.worst;
    }
}

TEST(TimeTicks, WholeLocalStepsInsideTheSpan) {
    // 10:07 to 16:40 UTC, shown at UTC+8 (18:07 to 00:40): hourly ticks fit
    // six and a half hours only at two-hour steps, on even local hours.
    const HistoryTime day = 20000 * kHistoryDay;
    const TimeSpan span{day + 10 * kHistoryHour + 7 * kHistoryMinute,
                        day + 16 * kHistoryHour + 40 * kHistoryMinute};
    const HistoryTime offset = 8 * kHistoryHour;
    EXPECT_EQ(time_tick_step(span.end - span.start, 5), 2 * kHistoryHour);
    const std::vector<HistoryTime> ticks = time_ticks(span, 5, offset);
    const std::vector<HistoryTime> expected = {day + 12 * kHistoryHour, day + 14 * kHistoryHour,
                                               day + 16 * kHistoryHour};  // 20:00, 22:00, 00:00
    EXPECT_EQ(ticks, expected);

    // Short and very long spans; never more ticks than asked for (plus the
    // one a span starting on a tick gets).
    for (const HistoryTime length : {HistoryTime{0}, 3 * kHistoryMinute, 50 * kHistoryMinute,
                                     30 * kHistoryDay, HistoryTime{1'000'000'000'000'000}}) {
        const std::vector<HistoryTime> some = time_ticks({day, day + length}, 5, 0);
        EXPECT_LE(some.size(), 6u) << length;
        for (HistoryTime tick : some) {
            EXPECT_GE(tick, day);
            EXPECT_LE(tick, day + length);
        }
    }
}

TEST(ChartTimeSpan, WidensAroundThePointsAndToleratesAnyTime) {
    TopicTrend trend;
    EXPECT_EQ(chart_time_span(trend).end, 0);

    SourceTrend weibo;
    weibo.ranks = {{10 * kHistoryHour, 1, true}};
    trend.sources.push_back(weibo);
    const TimeSpan single = chart_time_span(trend);
    EXPECT_EQ(single.start, 10 * kHistoryHour - kHistoryHour / 2);
    EXPECT_EQ(single.end, 10 * kHistoryHour + kHistoryHour / 2);

    trend.sources[0].ranks.push_back({20 * kHistoryHour, 2, false});
    const TimeSpan two = chart_time_span(trend);
    EXPECT_LT(two.start, 10 * kHistoryHour);
    EXPECT_GT(two.end, 20 * kHistoryHour);

    // A damaged file's times: the span is still an ordinary range.
    trend.sources[0].ranks = {{std::numeric_limits<HistoryTime>::min(), 1, true},
                              {std::numeric_limits<HistoryTime>::max(), 1, false}};
    const TimeSpan wild = chart_time_span(trend);
    EXPECT_LT(wild.start, wild.end);
    EXPECT_LE(time_ticks(wild, 5, 0).size(), 6u);
}

TEST(StayRuns, ANewStayStartsANewLine) {
    SourceTrend source;
    EXPECT_TRUE(stay_runs(source).empty());
    source.ranks = {{1, 3, true}, {2, 2, false}, {3, 1, false},
                    {9, 4, true}, {12, 7, true}, {13, 5, false}};
    std::vector<std::size_t> sizes;
    for (const auto run : stay_runs(source)) sizes.push_back(run.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{3, 1, 2}));
}

}  // namespace
}  // namespace velmora
