/*
 * Answers trend questions from the history through handle(): where a topic stood on each list,
 * what entered and left since a time, the longest unbroken stays, and the fills as recorded. Fills
 * of each source are read in the order they were shown, by time and then id, and walked in
 * sequence. A title found in consecutive fills forms one stay, and a fill without it ends the
 * stay. TitleTexts fetches each title text once, and FillRows gives the best rank of each title in
 * one fill. A closed database gives empty results.
 */
#include "history/trend_queries.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "history/sql_statement.h"
#include "hotlist/hot_row.h"

namespace velmora {
namespace {

using TitleId = std::int64_t;

struct FillAt {
    std::int64_t id = 0;
    HistoryTime time = 0;
};

// The sources a query covers: one, or all of them for none.
std::vector<HotSource> sources_of(HotSource source) {
    if (source != HotSource::none) return {source};
    // All sources, in kHotSources order.
    return std::vector<HotSource>(std::begin(kHotSources), std::end(kHotSources));
}

// The source's fills in the order they were shown.
std::vector<FillAt> fills_of(sqlite3* db, HotSource source) {
    std::vector<FillAt> fills;
    // id breaks ties between fills recorded at the same millisecond.
    SqlStatement query(db, "SELECT id, time FROM fills WHERE source = ?1 ORDER BY time, id");
    if (!query.valid()) return fills;
    query.bind(1, source_number(source));
    while (query.step() == SQLITE_ROW) fills.push_back({query.integer(0), query.integer(1)});
    return fills;
}

// Title texts by id, looked up once each.
class TitleTexts {
  public:
    explicit TitleTexts(sqlite3* db) : query_(db, "SELECT text FROM titles WHERE id = ?1") {}
    const std::string& text(TitleId id) {
        // The cache entry is made first, so a title that is not found is cached as empty text and
        // not queried again. References into an unordered_map stay valid when it rehashes.
        auto [entry, added] = cache_.try_emplace(id);
        if (added && query_.valid()) {
            // Reset before and after each lookup, so the statement holds nothing between calls.
            query_.reset();
            query_.bind(1, id);
            if (query_.step() == SQLITE_ROW) entry->second = query_.blob(0);
            query_.reset();
        }
        return entry->second;
    }

  private:
    SqlStatement query_;
    std::unordered_map<TitleId, std::string> cache_;
};

// The rows of one fill: title id -> rank.
class FillRows {
  public:
    explicit FillRows(sqlite3* db)
        : query_(db, "SELECT title, rank FROM sightings WHERE fill = ?1") {}
    std::unordered_map<TitleId, int> of(std::int64_t fill) {
        std::unordered_map<TitleId, int> rows;
        if (!query_.valid()) return rows;
        query_.reset();
        query_.bind(1, fill);
        while (query_.step() == SQLITE_ROW) {
            const auto rank = static_cast<int>(query_.integer(1));
            // A title listed twice in one fill keeps its lower rank: ranks 3 and 0 give 0.
            auto [entry, added] = rows.try_emplace(query_.integer(0), rank);
            if (!added) entry->second = std::min(entry->second, rank);
        }
        query_.reset();
        return rows;
    }

  private:
    SqlStatement query_;
};

}  // namespace

bool topic_matches(const TopicMatch& match, std::string_view title) {
    if (match.whole_title) return title == match.text;
    return title_matches_keywords(title, match.text);
}

TopicTrend topic_trend(const HistoryDatabase& history, const TopicMatch& match) {
    TopicTrend trend;
    sqlite3* db = history.handle();
    if (!db) return trend;

    // The matching titles with their earliest sighting.
    struct Title {
        TitleId id;
        std::string text;
        HistoryTime first_seen;
    };
    std::vector<Title> titles;
    // A whole title is looked up by its exact bytes. Keywords require reading every title and
    // testing each one here.
    if (match.whole_title) {
        SqlStatement query(db, "SELECT id, text FROM titles WHERE text = ?1");
        if (query.valid()) {
            query.bind_blob(1, match.text);
            while (query.step() == SQLITE_ROW)
                titles.push_back({query.integer(0), query.blob(1), 0});
        }
    } else {
        SqlStatement query(db, "SELECT id, text FROM titles");
        while (query.valid() && query.step() == SQLITE_ROW) {
            std::string text = query.blob(1);
            if (topic_matches(match, text))
                titles.push_back({query.integer(0), std::move(text), 0});
        }
    }
    if (titles.empty()) return trend;

    // fill -> the best rank of a matching title in it.
    std::unordered_map<std::int64_t, int> held;
    SqlStatement sightings(db,
                           "SELECT s.fill, s.rank, f.time FROM sightings s "
                           "JOIN fills f ON f.id = s.fill WHERE s.title = ?1");
    if (!sightings.valid()) return trend;
    // One prepared statement serves every title, reset and rebound for each.
    for (Title& title : titles) {
        sightings.reset();
        sightings.bind(1, title.id);
        bool seen = false;
        while (sightings.step() == SQLITE_ROW) {
            const auto rank = static_cast<int>(sightings.integer(1));
            auto [entry, added] = held.try_emplace(sightings.integer(0), rank);
            if (!added) entry->second = std::min(entry->second, rank);
            const HistoryTime time = sightings.integer(2);
            title.first_seen = seen ? std::min(title.first_seen, time) : time;
            seen = true;
        }
        if (!seen) title.first_seen = INT64_MAX;  // in no fill (pruned meanwhile)
    }
    // The sort is stable, so titles first seen at the same time stay in query order. Unseen titles
    // sort last and are left out below.
    std::stable_sort(titles.begin(), titles.end(),
                     [](const Title& a, const Title& b) { return a.first_seen < b.first_seen; });
    for (Title& title : titles) {
        if (title.first_seen != INT64_MAX) trend.titles.push_back(std::move(title.text));
    }

    for (HotSource source : kHotSources) {
        SourceTrend on_list;
        on_list.source = source;
        bool in_stay = false;
        HistoryTime stay_start = 0;
        // A stay lasts from its first to its last sighting: fills at 10:00, 10:10 and 10:20, then
        // one without the topic, add 20 minutes, while a single-fill stay adds 0.
        const auto end_stay = [&] {
            const HistoryTime length = on_list.last_seen - stay_start;
            on_list.time_on_list += length;
            on_list.longest_stay = std::max(on_list.longest_stay, length);
            in_stay = false;
        };
        for (const FillAt& fill : fills_of(db, source)) {
            const auto found = held.find(fill.id);
            // A fill of this source without any matching title ends the current stay.
            if (found == held.end()) {
                if (in_stay) end_stay();
                continue;
            }
            const int rank = found->second;
            // The first sighting on this source sets first_seen and starts best_rank.
            if (on_list.ranks.empty()) {
                on_list.first_seen = fill.time;
                on_list.best_rank = rank;
            }
            on_list.best_rank = std::min(on_list.best_rank, rank);
            on_list.last_seen = fill.time;
            // The third value is true on the fill that opens a stay.
            on_list.ranks.push_back({fill.time, rank, !in_stay});
            if (!in_stay) {
                in_stay = true;
                stay_start = fill.time;
                ++on_list.stays;
            }
        }
        // On the list now when the source's newest fill held the topic; the open stay is counted
        // up to that fill.
        on_list.on_list_now = in_stay;
        if (in_stay) end_stay();
        // Sources where the topic never appeared are left out.
        if (!on_list.ranks.empty()) trend.sources.push_back(std::move(on_list));
    }
    return trend;
}

ListChanges list_changes(const HistoryDatabase& history, HotSource source, HistoryTime since) {
    ListChanges changes;
    sqlite3* db = history.handle();
    if (!db) return changes;
    TitleTexts texts(db);
    FillRows rows_of(db);
    for (HotSource each : sources_of(source)) {
        const std::vector<FillAt> fills = fills_of(db, each);
        const auto first_since = std::find_if(fills.begin(), fills.end(),
                                              [&](const FillAt& f) { return f.time >= since; });
        if (first_since == fills.end()) continue;
        // The fill before the first one in range is the baseline.
        size_t index = static_cast<size_t>(first_since - fills.begin());
        // When the first fill in range is the source's first fill, it becomes the baseline itself
        // and its titles are not reported as entered. With fills at 9, 10 and 11 and since at 8,
        // changes are reported at 10 and 11; a single fill gives nothing.
        if (index == 0) ++index;
        if (index >= fills.size()) continue;
        std::unordered_map<TitleId, int> before = rows_of.of(fills[index - 1].id);
        // The newest fill decides whether each changed title is still on the list.
        const std::unordered_map<TitleId, int> latest = rows_of.of(fills.back().id);
        for (; index < fills.size(); ++index) {
            std::unordered_map<TitleId, int> now = rows_of.of(fills[index].id);
            const HistoryTime time = fills[index].time;
            // Entered titles are in this fill but not the one before; left titles are the reverse
            // and carry their last rank. Both carry this fill's time.
            for (const auto& [title, rank] : now) {
                if (before.count(title)) continue;
                changes.entered.push_back(
                    {each, texts.text(title), time, rank, latest.count(title) > 0});
            }
            for (const auto& [title, rank] : before) {
                if (now.count(title)) continue;
                changes.left.push_back(
                    {each, texts.text(title), time, rank, latest.count(title) > 0});
            }
            before = std::move(now);
        }
    }
    // Ordered by time, then source, rank and title text.
    const auto in_order = [](const ListChange& a, const ListChange& b) {
        return std::tie(a.time, a.source, a.rank, a.title) <
               std::tie(b.time, b.source, b.rank, b.title);
    };
    std::sort(changes.entered.begin(), changes.entered.end(), in_order);
    std::sort(changes.left.begin(), changes.left.end(), in_order);
    return changes;
}

std::vector<TopicStay> longest_stays(const HistoryDatabase& history, HotSource source,
                                     HistoryTime since, int limit) {
    std::vector<TopicStay> stays;
    sqlite3* db = history.handle();
    if (!db || limit <= 0) return stays;
    // A run of consecutive fills of one source that all hold the title.
    struct Run {
        HistoryTime start = 0;
        HistoryTime end = 0;
        size_t last_fill = 0;  // index of its last fill
        int fills = 0;
        int best_rank = 0;
    };
    struct Best {
        HotSource source;
        TitleId title;
        Run run;
        bool on_list_now;
    };
    std::vector<Best> best;
    // The LEFT JOIN returns a fill with no rows as one row with a NULL title, so that fill still
    // advances fill_index and breaks runs.
    SqlStatement query(db,
                       "SELECT f.id, f.time, s.title, s.rank FROM fills f "
                       "LEFT JOIN sightings s ON s.fill = f.id "
                       "WHERE f.source = ?1 ORDER BY f.time, f.id");
    if (!query.valid()) return stays;
    for (HotSource each : sources_of(source)) {
        std::unordered_map<TitleId, Run> runs;
        std::unordered_map<TitleId, size_t> best_of;  // index into `best`
        size_t fill_index = 0;
        std::int64_t fill_id = 0;
        bool any_fill = false;
        // Runs that ended before `since` are ignored. Each title keeps one run per source,
        // replaced only by a strictly longer one, so the earlier run wins a tie.
        const auto keep = [&](TitleId title, const Run& run, bool now) {
            if (run.end < since) return;
            const auto [entry, added] = best_of.try_emplace(title, best.size());
            if (added) {
                best.push_back({each, title, run, now});
                return;
            }
            Best& kept = best[entry->second];
            if (run.end - run.start > kept.run.end - kept.run.start) kept = {each, title, run, now};
        };
        query.reset();
        query.bind(1, source_number(each));
        while (query.step() == SQLITE_ROW) {
            const std::int64_t id = query.integer(0);
            // Rows of one fill arrive together because of the ORDER BY, so a new id means the next
            // fill.
            if (!any_fill || id != fill_id) {
                if (any_fill) ++fill_index;
                fill_id = id;
                any_fill = true;
            }
            if (query.is_null(2)) continue;
            const TitleId title = query.integer(2);
            const HistoryTime time = query.integer(1);
            const auto rank = static_cast<int>(query.integer(3));
            auto [entry, added] = runs.try_emplace(title);
            Run& run = entry->second;
            if (!added && run.last_fill == fill_index) {
                run.best_rank = std::min(run.best_rank, rank);  // the title twice in one fill
                continue;
            }
            // Seen again in the very next fill, so the run goes on.
            if (!added && run.last_fill + 1 == fill_index) {
                run.end = time;
                run.last_fill = fill_index;
                ++run.fills;
                run.best_rank = std::min(run.best_rank, rank);
                continue;
            }
            // After a gap, the finished run is offered to keep and a new run starts at this fill.
            if (!added) keep(title, run, false);
            run = Run{time, time, fill_index, 1, rank};
        }
        // Runs still open are offered last; a run that reaches the source's last fill is on the
        // list now.
        for (const auto& [title, run] : runs) keep(title, run, run.last_fill == fill_index);
    }
    // Longest first, then the earlier start, then source and title id; the swapped tie puts the
    // larger length first.
    std::sort(best.begin(), best.end(), [](const Best& a, const Best& b) {
        const HistoryTime a_length = a.run.end - a.run.start;
        const HistoryTime b_length = b.run.end - b.run.start;
        return std::tie(b_length, a.run.start, a.source, a.title) <
               std::tie(a_length, b.run.start, b.source, b.title);
    });
    // The list is cut to `limit` before texts are read, so only the kept titles are looked up.
    if (best.size() > static_cast<size_t>(limit)) best.resize(static_cast<size_t>(limit));
    TitleTexts texts(db);
    for (const Best& kept : best) {
        stays.push_back({kept.source, texts.text(kept.title), kept.run.start, kept.run.end,
                         kept.run.fills, kept.run.best_rank, kept.on_list_now});
    }
    return stays;
}

std::vector<RecordedFill> recorded_fills(const HistoryDatabase& history, HotSource source,
                                         HistoryTime since) {
    std::vector<RecordedFill> fills;
    sqlite3* db = history.handle();
    if (!db) return fills;
    // The LEFT JOINs keep fills without rows as empty RecordedFills; rows come in their stored
    // position order.
    SqlStatement query(db,
                       "SELECT f.id, f.time, s.rank, s.badge, t.text FROM fills f "
                       "LEFT JOIN sightings s ON s.fill = f.id "
                       "LEFT JOIN titles t ON t.id = s.title "
                       "WHERE f.source = ?1 AND f.time >= ?2 ORDER BY f.time, f.id, s.position");
    if (!query.valid()) return fills;
    query.bind(1, source_number(source)).bind(2, since);
    std::int64_t fill_id = 0;
    while (query.step() == SQLITE_ROW) {
        const std::int64_t id = query.integer(0);
        // A new fill id opens a new RecordedFill; the rows that follow belong to it.
        if (fills.empty() || id != fill_id) {
            fill_id = id;
            fills.push_back({source, query.integer(1), {}});
        }
        // A NULL rank means a fill with no rows.
        if (query.is_null(2)) continue;
        HistoryRow row;
        row.rank = static_cast<int>(query.integer(2));
        if (!query.is_null(3)) row.badge = static_cast<int>(query.integer(3));
        // A title row that is missing gives empty text.
        row.title = query.blob(4);
        fills.back().rows.push_back(std::move(row));
    }
    return fills;
}

}  // namespace velmora
