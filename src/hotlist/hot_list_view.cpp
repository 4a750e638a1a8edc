/*
 * Keeps the rows in memory as RowLooks built by present_row from the app state's keyword settings,
 * and answers cell queries from them by column.
 */
#include "hotlist/hot_list_view.h"

#include <chrono>

namespace velmora {

void MemoryHotListView::begin_fill() {
    rows_.clear();
}

int MemoryHotListView::append_row(const HotRow& row) {
    rows_.push_back(present_row(row, state_.keyword_watch, state_.keywords, state_.keyword_pieces));
    // The new row is always the last, so its index is the size minus one.
    return static_cast<int>(rows_.size()) - 1;
}

void MemoryHotListView::finish_fill() {
    // The refresh time is the clock when the fill finished, not a time taken from the reply.
    state_.last_refresh = std::chrono::system_clock::now();
}

int MemoryHotListView::row_count() const {
    return static_cast<int>(rows_.size());
}

std::string MemoryHotListView::cell_text(int row, int column) const {
    // Rows outside the list give empty text instead of failing.
    if (row < 0 || row >= row_count()) return {};
    const RowLook& look = rows_[static_cast<size_t>(row)];
    switch (column) {
        case 0:
            return look.rank_text;
        case 1:
            return look.title;
        case 3:
            return look.detail;
        default:
            // Column 2 shows only the badge picture.
            return {};
    }
}

std::optional<int> MemoryHotListView::cell_picture(int row, int column) const {
    if (row < 0 || row >= row_count()) return std::nullopt;
    const RowLook& look = rows_[static_cast<size_t>(row)];
    if (column == 0) return look.rank_mark;
    if (column == 2) return look.state_tag;
    return std::nullopt;
}

}  // namespace velmora
