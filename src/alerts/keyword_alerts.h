// Keyword alerts: which topics of a freshly fetched list newly match the
// watched keywords. A topic alerts once per stay on a list; it may alert again
// after it has left the list and come back.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/hot_source.h"
#include "hotlist/hot_sources.h"
#include "hotlist/source_fill.h"
#include "net/endpoints.h"
#include "platform/worker_threads.h"

namespace velmora {

struct KeywordAlert {
    HotSource source = HotSource::none;
    int rank = 0;       // as the list shows it: 0 is the pinned entry
    std::string title;  // program text
    RowKey row;         // what the entry's address is made from
};

// Whether the list highlights a title under `keywords` (keyword watch on):
// the same rule as present_row.
bool keyword_matches(std::string_view title, std::string_view keywords);

class KeywordAlertTracker {
  public:
    // What matches at the first look at a source (after start-up, or after
    // the keywords changed) is settled quietly: it was trending before the
    // watch began, and without this every start of the program would repeat
    // the same alerts. `alert_on_first_look` reports it instead.
    explicit KeywordAlertTracker(bool alert_on_first_look = false)
        : alert_on_first_look_(alert_on_first_look) {}

    // The topics of a fresh fill of `source` that newly match, in list order.
    // A fill without rows (a failed fetch or a reply holding no list) changes
    // nothing: its topics have not left. Other keywords than the last fill's
    // start every source over with a first look.
    std::vector<KeywordAlert> take_fill(HotSource source, const SourceFill& fill,
                                        std::string_view keywords);
    // Forgets everything: the next fill of each source is a first look.
    void reset();
    // The source has been looked at since the last reset.
    bool looked_at(HotSource source) const;

  private:
    struct SourceState {
        bool looked = false;
        // The matching titles on the list at its last fill, alerted or settled.
        std::unordered_set<std::string> settled;
    };
    SourceState* state_of(HotSource source);

    bool alert_on_first_look_;
    std::string keywords_;
    std::array<SourceState, kHotSourceCount> sources_;
};

// "置顶" for the pinned entry, else "第N名" (UTF-8).
std::string alert_rank_text(int rank);
// The notification's lines (UTF-8): the title with control characters made
// spaces and cut to a notification's length, and "<source> · <rank>".
std::string alert_summary(const KeywordAlert& alert);
std::string alert_body(const KeywordAlert& alert);

// Opens the entry as activating its row in the list would. A source whose
// address needs a request (Toutiao's search) asks on a worker thread, which
// `cancel` stops; the others open at once.
void open_alert_entry(const KeywordAlert& alert, const Endpoints& endpoints,
                      const CancelFlag& cancel);

}  // namespace velmora
