#include "hotlist/source_fill.h"

#include "hotlist/hot_sources.h"

namespace velmora {
namespace {

bool keeps_row_links(HotSource source) {
    const HotSourceRules* rules = hot_source_rules(source);
    return rules && rules->keeps_row_links;
}

}  // namespace

void begin_source_fill(HotSource source, HotListView& list, AppState& state) {
    list.begin_fill();
    if (keeps_row_links(source)) state.douyin_links.clear();
}

void apply_fill(HotListView& list, AppState& state, HotSource source, const SourceFill& fill) {
    for (const HotRow& row : fill.rows) list.append_row(row);
    if (keeps_row_links(source)) state.douyin_links = fill.douyin_links;
    if (fill.refreshed) list.finish_fill();
}

}  // namespace velmora
