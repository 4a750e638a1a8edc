// The periodic save of the hot list: a new .xls workbook in the chosen folder,
// named after the source and the time of the save.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "hotlist/hot_list_view.h"

namespace velmora {

// Program text: `save_folder` + "/" + the source's workbook word ("新浪微博",
// "百度热点", "今日头条", "抖音") + the date as "%d年%d月%d日" + the time of
// day + ".xls". The time leaves out trailing zero parts: "14时7分9秒",
// "14时7分", "14时", and nothing at midnight; a non-zero second keeps the
// parts before it ("9时0分5秒"). Empty for no source or when no folder was
// chosen (the empty text or the placeholder "请选择保存目录"), so that nothing
// is written.
std::string auto_save_file_name(std::string_view save_folder, HotSource current_source,
                                std::tm now);

// auto_save_file_name as a file-system path (UTF-8); empty when there is no
// file to write.
std::filesystem::path auto_save_path(std::string_view save_folder, HotSource current_source,
                                     std::tm now);

// The rows a save writes, taken from the list in one go: the header
// "序号", "热点", "状态", then per list row its rank, title and state: the
// rank number (also for ranks 1 to 3, which the list shows as pictures;
// "置顶" for the pinned entry) and the badge's word (热, 新, 荐, 沸, 爆).
std::vector<std::vector<std::string>> list_snapshot(const HotListView& list);

// Writes `snapshot` as a new workbook; the file appears complete or not at
// all. False on any failure (no file name, missing or unwritable folder);
// the save tick ignores it.
bool save_list_to_workbook(const std::filesystem::path& file,
                           const std::vector<std::vector<std::string>>& snapshot);

}  // namespace velmora
