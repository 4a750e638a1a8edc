// What a source's reply yields, apart from fetching it and from the list it
// goes into: a fill is fetched and parsed off the UI thread, then applied.
#pragma once

#include <string>
#include <vector>

#include "app/app_state.h"
#include "hotlist/hot_list_view.h"
#include "hotlist/hot_row.h"

namespace velmora {

struct SourceFill {
    std::vector<HotRow> rows;
    // finish_fill runs (the refresh time is set), also for an empty list.
    bool refreshed = false;
    // Sources that keep row links (Douyin): one element per row, links joined
    // by "|" in reverse order.
    std::vector<std::string> douyin_links;
};

// What runs before the request is sent: begin_fill, and the row links of a
// source that keeps them are dropped.
void begin_source_fill(HotSource source, HotListView& list, AppState& state);

// Appends the rows in order, stores the row links when `source` keeps them
// and calls finish_fill when the fill says so.
void apply_fill(HotListView& list, AppState& state, HotSource source, const SourceFill& fill);

}  // namespace velmora
