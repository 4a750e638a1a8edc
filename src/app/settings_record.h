// The user settings as one stored line: 13 fields joined by "|", flags as
// "真"/"假", integers as decimal text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Number of fields of a complete settings line.
constexpr int kSettingsFieldCount = 13;

struct SettingsRecord {
    // 1 Weibo, 2 Baidu, 3 Toutiao, 4 Douyin. After reading, 0 says the stored
    // field named no source, so nothing is to be selected.
    int current_source = 1;
    bool auto_refresh = false;
    int auto_refresh_seconds = 0;
    bool keyword_watch = false;
    std::string keywords;
    int window_alpha = 255;
    bool reserved_flag = false;
    bool dock_at_edge = false;
    bool auto_save = false;
    std::string save_folder = default_save_folder();
    int auto_save_minutes = 10;
    bool always_on_top = false;
    bool show_in_taskbar = true;

    // "请选择保存目录": the folder text shown until the user picks one.
    static const std::string& default_save_folder();
};

// The stored line for `record`, fields 0 to 12 in order.
std::string settings_record_to_text(const SettingsRecord& record);

// Reads a stored line (program text, ending at its first zero byte). Nothing
// when it has fewer than 13 pieces: the caller then deletes the file. Pieces
// after the 13th are ignored.
std::optional<SettingsRecord> settings_record_from_text(std::string_view text);

// False for a keyword or folder text that would not read back as one field:
// the line has no escape for "|", a zero byte would end it, and a GBK lead
// byte at the end would take the next "|" as its second byte.
bool settings_text_is_storable(std::string_view text);

}  // namespace velmora
