// What the trend window reads from the list history, read on a worker thread
// with a connection of its own: the topics that entered a list lately and the
// trend of one title. A missing file is no error (nothing was recorded yet);
// a file that cannot be used is reported with its reason and left as it is.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "app/hot_source.h"
#include "history/history_record.h"
#include "history/trend_queries.h"

namespace velmora {

enum class HistoryFileState {
    off,      // history is switched off: nothing was opened
    missing,  // no history file yet
    broken,   // the file could not be used (damaged, newer, locked)
    ready,
};

// A title that entered a list: its latest entry, one per title.
struct EnteredTopic {
    std::string title;  // program text
    HotSource source = HotSource::none;
    HistoryTime time = 0;
    int rank = 0;
    bool on_list_now = false;  // still on that list in its latest fill
};

// The entered list keeps this many titles, the latest first: enough to
// browse, bounded whatever the history holds.
constexpr std::size_t kEnteredTopicLimit = 200;

// One row per title of `entered` (as list_changes gives it): its latest
// entry, on any list; the latest first, then by rank and source. At most
// `limit` rows.
std::vector<EnteredTopic> entered_topics(const std::vector<ListChange>& entered, std::size_t limit);

struct HistoryReading {
    HistoryFileState state = HistoryFileState::off;
    std::string why;                    // for broken: the reason, as the store gave it
    std::vector<EnteredTopic> entered;  // read_entered only
    TopicTrend trend;                   // read_topic only
};

// How long a reading waits for a lock another program holds on the file.
constexpr std::chrono::milliseconds kTrendReadLockWait{500};

// An empty `file` means history is off. `stop`, when given, ends a wait for
// a lock at once (the window closed).
HistoryReading read_entered(const std::filesystem::path& file, HistoryTime since,
                            const std::atomic<bool>* stop = nullptr);
// The trend of one whole title (program text).
HistoryReading read_topic(const std::filesystem::path& file, const std::string& title,
                          const std::atomic<bool>* stop = nullptr);

}  // namespace velmora
