// What the list history says about topics. A topic is one title, or every
// title a keyword text picks out exactly as the keyword highlight does. Each
// source's recorded fills are taken in time order; a topic's stay on a list
// is a run of consecutive fills that all hold it, so a fill without the topic
// ends the stay. A stay lasts from its first fill to its last (a topic seen
// in one fill only has stayed 0 ms). All texts are program text (GBK).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/hot_source.h"
#include "history/history_database.h"
#include "history/history_record.h"

namespace velmora {

// Which titles a query is about.
struct TopicMatch {
    std::string text;
    // True: titles equal to `text`. False: titles the keyword rule
    // highlights for keywords `text` ("，" separates pieces; a piece matches
    // a title containing it at a character boundary, case-sensitive; the
    // empty piece matches every non-empty title).
    bool whole_title = false;
};

bool topic_matches(const TopicMatch& match, std::string_view title);

struct RankPoint {
    HistoryTime time = 0;  // the fill's time
    int rank = 0;          // with several matching titles in a fill, the best
    // The first fill of a stay: the fill before on that list lacked the
    // topic (or there was none), so a chart leaves a gap before this point.
    bool starts_stay = false;
};

// A topic on one source's list.
struct SourceTrend {
    HotSource source = HotSource::none;
    HistoryTime first_seen = 0;    // first fill that held it
    HistoryTime last_seen = 0;     // last fill that held it
    int best_rank = 0;             // lowest rank number (0, the pinned place, is best)
    HistoryTime time_on_list = 0;  // the stays' lengths added up
    int stays = 0;
    HistoryTime longest_stay = 0;
    bool on_list_now = false;      // the source's latest fill holds it
    std::vector<RankPoint> ranks;  // rank over time, one point per fill that held it
};

struct TopicTrend {
    // Sources whose lists held the topic, in tab order.
    std::vector<SourceTrend> sources;
    // The distinct titles that matched, the earliest seen first.
    std::vector<std::string> titles;
};

TopicTrend topic_trend(const HistoryDatabase& history, const TopicMatch& match);

// A topic entering or leaving one list.
struct ListChange {
    HotSource source = HotSource::none;
    std::string title;
    HistoryTime time = 0;  // the fill that first held it, or first lacked it
    // Entered: its rank in that fill. Left: its rank in the fill before.
    int rank = 0;
    // Entered: the source's latest fill still holds it. Left: it is back on
    // the list in the latest fill.
    bool on_list_now = false;
};

struct ListChanges {
    std::vector<ListChange> entered;  // in time order, then rank order
    std::vector<ListChange> left;
};

// The titles that entered or left a list in a fill at or after `since`. A
// change is seen against the fill before on the same list, which may lie
// before `since`; the first fill a list ever recorded has nothing before it,
// so nothing "enters" there. `source` none means every source.
ListChanges list_changes(const HistoryDatabase& history, HotSource source, HistoryTime since);

// One stay of one title on one list.
struct TopicStay {
    HotSource source = HotSource::none;
    std::string title;
    HistoryTime start = 0;  // its first fill
    HistoryTime end = 0;    // its last fill
    int fills = 0;
    int best_rank = 0;
    bool on_list_now = false;  // the stay goes on in the latest fill
    HistoryTime length() const { return end - start; }
};

// The `limit` longest stays among those that reached `since` (their last
// fill is at or after it), longest first; of equal ones the earlier start
// first. Each title appears once per source, with its longest stay. `source`
// none means every source.
std::vector<TopicStay> longest_stays(const HistoryDatabase& history, HotSource source,
                                     HistoryTime since, int limit);

// A recorded fill with its rows in list order.
struct RecordedFill {
    HotSource source = HotSource::none;
    HistoryTime time = 0;
    std::vector<HistoryRow> rows;
};

// The source's fills at or after `since`, oldest first.
std::vector<RecordedFill> recorded_fills(const HistoryDatabase& history, HotSource source,
                                         HistoryTime since);

}  // namespace velmora
