/*
 * Builds the auto-save file name and the rows written to the workbook. Names are made as GBK
 * program text and turned into a path through UTF-8. list_snapshot copies the list view's cells
 * into plain strings in one pass, and save_list_to_workbook gives them to the .xls writer.
 */
#include "workbook/list_save.h"

#include <iterator>
#include <optional>
#include <string>

#include "app/settings_record.h"
#include "data/program_text.h"
#include "hotlist/hot_sources.h"
#include "platform/utf8_path.h"
#include "workbook/xls_writer.h"

namespace velmora {
namespace {

// tm_year counts from 1900 and tm_mon from 0; the numbers are not zero-padded, so March gives
// "3月".
std::string date_time_text(const std::tm& now) {
    std::string text = std::to_string(now.tm_year + 1900) + VELMORA_GBK("年") +
                       std::to_string(now.tm_mon + 1) + VELMORA_GBK("月") +
                       std::to_string(now.tm_mday) + VELMORA_GBK("日");
    const std::string hours = std::to_string(now.tm_hour) + VELMORA_GBK("时");
    const std::string minutes = std::to_string(now.tm_min) + VELMORA_GBK("分");
    if (now.tm_sec != 0)
        text += hours + minutes + std::to_string(now.tm_sec) + VELMORA_GBK("秒");
    else if (now.tm_min != 0)
        text += hours + minutes;
    else if (now.tm_hour != 0)
        text += hours;
    return text;
}

// The list shows ranks 0 to 3 and the state badges as pictures, with empty
// cell text; the workbook holds what they say.
std::string rank_cell(const HotListView& list, int row) {
    // The picture index stands for the rank: 0 means the pinned entry, any other index is shown as
    // its number.
    const std::optional<int> mark = list.cell_picture(row, 0);
    if (!mark) return list.cell_text(row, 0);
    return *mark == 0 ? VELMORA_GBK("置顶") : std::to_string(*mark);
}

std::string state_cell(const HotListView& list, int row) {
    static constexpr const char* kWords[] = {"热", "新", "荐", "沸", "爆"};
    // A missing picture or an index outside the five words falls back to the column's own text;
    // the words are UTF-8 here and converted to GBK.
    const std::optional<int> tag = list.cell_picture(row, 2);
    if (!tag || *tag < 0 || *tag >= static_cast<int>(std::size(kWords)))
        return list.cell_text(row, 2);
    return gbk_from_utf8(kWords[*tag]);
}

}  // namespace

std::string auto_save_file_name(std::string_view save_folder, HotSource current_source,
                                std::tm now) {
    // An unknown source has no rules and so no name.
    const HotSourceRules* rules = hot_source_rules(current_source);
    // Without a chosen folder the name would be relative to wherever the
    // program runs, or the file-system root for the empty text.
    if (!rules || save_folder.empty() || save_folder == SettingsRecord::default_save_folder())
        return {};
    // The separator is always "/", whatever the platform.
    return std::string(save_folder) + "/" + gbk_from_utf8(rules->workbook_word) +
           date_time_text(now) + ".xls";
}

std::filesystem::path auto_save_path(std::string_view save_folder, HotSource current_source,
                                     std::tm now) {
    const std::string name = auto_save_file_name(save_folder, current_source, now);
    if (name.empty()) return {};
    // GBK text goes through UTF-8 to become a path.
    return path_from_utf8(utf8_from_gbk(name));
}

std::vector<std::vector<std::string>> list_snapshot(const HotListView& list) {
    std::vector<std::vector<std::string>> rows;
    const int count = list.row_count();
    // One extra row for the header.
    rows.reserve(static_cast<size_t>(count) + 1);
    rows.push_back({VELMORA_GBK("序号"), VELMORA_GBK("热点"), VELMORA_GBK("状态")});
    for (int row = 0; row < count; ++row)
        rows.push_back({rank_cell(list, row), list.cell_text(row, 1), state_cell(list, row)});
    return rows;
}

bool save_list_to_workbook(const std::filesystem::path& file,
                           const std::vector<std::vector<std::string>>& snapshot) {
    // An empty path or one without a final name, such as "dir/", fails before anything is written.
    if (file.empty() || !file.has_filename()) return false;
    return write_xls_workbook(file, snapshot);
}

}  // namespace velmora
