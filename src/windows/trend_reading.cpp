/*
 * Opens the history file on a private connection for each reading and fills a HistoryReading. It
 * either holds the state that ended the attempt or the data asked for. entered_topics folds the
 * list's entry changes into one row per title, and read_topic asks for the trend of one title.
 * Both readers go through open_for_reading first, so the off, missing and broken states come out
 * the same way for both.
 */
#include "windows/trend_reading.h"

#include <algorithm>
#include <system_error>
#include <tuple>
#include <unordered_map>

#include "history/history_database.h"

namespace velmora {
namespace {

// Opens the file for one reading; `reading.state` says how that went.
bool open_for_reading(const std::filesystem::path& file, const std::atomic<bool>* stop,
                      HistoryDatabase& history, HistoryReading& reading) {
    // An empty path stands for history being switched off, so nothing is touched on disk.
    if (file.empty()) {
        reading.state = HistoryFileState::off;
        return false;
    }
    std::error_code error;
    // When exists() fails with an error, the code falls through to open(), and the store's own
    // failure text ends up in `why`.
    if (!std::filesystem::exists(file, error)) {
        // An error here (a folder we may not look into) is for the store to
        // report; only a file that is plainly absent is "nothing yet".
        if (!error) {
            reading.state = HistoryFileState::missing;
            return false;
        }
    }
    // Set before open() so that the open itself waits at most kTrendReadLockWait for another
    // program's lock, and gives up when `stop` turns true.
    history.set_lock_wait(kTrendReadLockWait, stop);
    if (!history.open(file, HistoryOpen::existing, &reading.why)) {
        reading.state = HistoryFileState::broken;
        // Keeps a broken reading from ever arriving without a reason to show.
        if (reading.why.empty()) reading.why = "the file cannot be opened";
        return false;
    }
    reading.state = HistoryFileState::ready;
    return true;
}

}  // namespace

std::vector<EnteredTopic> entered_topics(const std::vector<ListChange>& entered,
                                         std::size_t limit) {
    std::vector<EnteredTopic> topics;
    std::unordered_map<std::string, std::size_t> index_of;
    for (const ListChange& change : entered) {
        // Each title's first change claims the next slot, so `topics` keeps its first-seen order
        // until the sort.
        const auto [found, added] = index_of.try_emplace(change.title, topics.size());
        if (added) {
            topics.push_back(
                {change.title, change.source, change.time, change.rank, change.on_list_now});
            continue;
        }
        EnteredTopic& kept = topics[found->second];
        // The new change replaces the kept one when it is later; at equal times, when its rank is
        // smaller; then when its source sorts lower. For example, at time 100, rank 3 beats rank
        // 5.
        if (std::tie(change.time, kept.rank, kept.source) >
            std::tie(kept.time, change.rank, change.source)) {
            kept = {change.title, change.source, change.time, change.rank, change.on_list_now};
        }
    }
    // Orders by time descending, then rank and source ascending, then title. The title makes the
    // order total, because the fold leaves one row per title.
    const auto later_first = [](const EnteredTopic& a, const EnteredTopic& b) {
        return std::tie(b.time, a.rank, a.source, a.title) <
               std::tie(a.time, b.rank, b.source, b.title);
    };
    // With more rows than `limit`, only the first `limit` are sorted and the rest are dropped. A
    // limit of 0 gives an empty result.
    if (topics.size() > limit) {
        std::partial_sort(topics.begin(), topics.begin() + static_cast<std::ptrdiff_t>(limit),
                          topics.end(), later_first);
        topics.resize(limit);
    } else {
        std::sort(topics.begin(), topics.end(), later_first);
    }
    return topics;
}

HistoryReading read_entered(const std::filesystem::path& file, HistoryTime since,
                            const std::atomic<bool>* stop) {
    HistoryReading reading;
    HistoryDatabase history;
    if (!open_for_reading(file, stop, history, reading)) return reading;
    reading.entered =
        entered_topics(list_changes(history, HotSource::none, since).entered, kEnteredTopicLimit);
    return reading;
}

HistoryReading read_topic(const std::filesystem::path& file, const std::string& title,
                          const std::atomic<bool>* stop) {
    HistoryReading reading;
    HistoryDatabase history;
    if (!open_for_reading(file, stop, history, reading)) return reading;
    reading.trend = topic_trend(history, {history_title(title), true});
    return reading;
}

}  // namespace velmora
