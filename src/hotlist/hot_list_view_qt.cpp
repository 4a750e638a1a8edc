/*
 * Adapts the skin list control to HotListView. build_columns creates four columns and registers
 * each rank mark icon on column 0 and each state tag icon on column 2 as picture elements.
 * append_row presents a row and writes its texts and colours, then sets which element is visible.
 * cell_picture reads that choice back by finding the visible element.
 */
#include "hotlist/hot_list_view_qt.h"

#include "data/program_text.h"
#include "ui/skin_list.h"
#include "ui/skin_pictures.h"
#include "ui/skin_style.h"
#include "ui/text_bridge.h"

namespace velmora {
namespace {

constexpr int kRowHeight = 30;
constexpr int kRankColumn = 0;
constexpr int kTitleColumn = 1;
constexpr int kStateColumn = 2;
constexpr int kDetailColumn = 3;
// Every picture element in a cell shares this rectangle, so only one should show at a time.
const QRect kElementRect(6, 6, 14, 14);

}  // namespace

SkinListHotListView::SkinListHotListView(ui::SkinList& list, AppState& state)
    : list_(list), state_(state) {}

void SkinListHotListView::build_columns() {
    const QFont font = ui::skin_font(12);
    const QString content = ui::qstring_from_text(VELMORA_GBK("内容"));
    list_.insert_column(ui::qstring_from_text(VELMORA_GBK("序号")), 30, Qt::AlignCenter, font,
                        0xFFFFFFFF);
    list_.insert_column(content, 220, Qt::AlignLeft | Qt::AlignVCenter, font, 0xFFFFFFFF);
    list_.insert_column(ui::qstring_from_text(VELMORA_GBK("状态")), 20, Qt::AlignCenter, font,
                        0xFFFFFFFF);
    // Width 0 hides the detail column, even though it carries the same header text as the title
    // column.
    list_.insert_column(content, 0, Qt::AlignCenter, font, 0xFFFFFFFF);
    // Elements are inserted in index order, so element number equals mark or tag index;
    // cell_picture relies on this.
    for (int mark = 0; mark < kRankMarkCount; ++mark)
        list_.insert_element(kRankColumn, kElementRect, ui::rank_mark_icon(mark));
    for (int tag = 0; tag < kStateTagCount; ++tag)
        list_.insert_element(kStateColumn, kElementRect, ui::state_tag_icon(tag));
}

void SkinListHotListView::begin_fill() {
    // -1 deletes every row, as begin_fill requires.
    list_.delete_item(-1);
}

int SkinListHotListView::append_row(const HotRow& row) {
    const RowLook look =
        present_row(row, state_.keyword_watch, state_.keywords, state_.keyword_pieces);
    // -1 inserts at the end, so the returned index is the new last row.
    const int index = list_.insert_item(-1, kRowHeight);
    list_.set_item_title(index, kRankColumn, ui::qstring_from_text(look.rank_text));
    list_.set_item_title(index, kTitleColumn, ui::qstring_from_text(look.title));
    // Rows without a detail leave that cell untouched.
    if (row.has_detail)
        list_.set_item_title(index, kDetailColumn, ui::qstring_from_text(look.detail));
    list_.set_item_font_color(index, kRankColumn, look.rank_color);
    list_.set_item_font_color(index, kTitleColumn, look.title_color);
    // A row shows at most one picture per column; the others stay hidden.
    if (look.rank_mark) {
        // Every element is set, so exactly the chosen one is visible and any earlier choice is
        // hidden.
        for (int mark = 0; mark < kRankMarkCount; ++mark)
            list_.set_element_visible(index, kRankColumn, mark, mark == *look.rank_mark);
    }
    if (look.state_tag) {
        for (int tag = 0; tag < kStateTagCount; ++tag)
            list_.set_element_visible(index, kStateColumn, tag, tag == *look.state_tag);
    }
    return index;
}

void SkinListHotListView::finish_fill() {
    // As in the in-memory list, the refresh time is taken when the fill finishes.
    state_.last_refresh = std::chrono::system_clock::now();
}

int SkinListHotListView::row_count() const {
    return list_.item_count();
}

std::string SkinListHotListView::cell_text(int row, int column) const {
    if (row < 0 || row >= list_.item_count()) return {};
    return ui::text_from_qstring(list_.item_title(row, column));
}

std::optional<int> SkinListHotListView::cell_picture(int row, int column) const {
    if (row < 0 || row >= list_.item_count()) return std::nullopt;
    // Columns other than 0 and 2 have no elements, so the loop below does not run and nothing is
    // returned.
    const int count = column == kRankColumn    ? kRankMarkCount
                      : column == kStateColumn ? kStateTagCount
                                               : 0;
    // The first visible element is taken as the cell's picture.
    for (int element = 0; element < count; ++element)
        if (list_.element_visible(row, column, element)) return element;
    return std::nullopt;
}

}  // namespace velmora
