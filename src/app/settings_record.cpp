#include "app/settings_record.h"

#include <vector>

#include "app/hot_source.h"
#include "data/program_text.h"

namespace velmora {
namespace {

std::string flag_text(bool flag) {
    return flag ? VELMORA_GBK("真") : VELMORA_GBK("假");
}

bool flag_from(const std::string& piece) {
    return piece == VELMORA_GBK("真");
}

int source_from(const std::string& piece) {
    for (HotSource source : kHotSources) {
        if (piece == std::to_string(source_number(source))) return source_number(source);
    }
    return 0;
}

}  // namespace

const std::string& SettingsRecord::default_save_folder() {
    return VELMORA_GBK("请选择保存目录");
}

std::string settings_record_to_text(const SettingsRecord& record) {
    const std::vector<std::string> fields = {
        std::to_string(record.current_source),
        flag_text(record.auto_refresh),
        std::to_string(record.auto_refresh_seconds),
        flag_text(record.keyword_watch),
        record.keywords,
        std::to_string(record.window_alpha),
        flag_text(record.reserved_flag),
        flag_text(record.dock_at_edge),
        flag_text(record.auto_save),
        record.save_folder,
        std::to_string(record.auto_save_minutes),
        flag_text(record.always_on_top),
        flag_text(record.show_in_taskbar),
    };
    return join_texts(fields, "|");
}

std::optional<SettingsRecord> settings_record_from_text(std::string_view text) {
    const std::vector<std::string> pieces = split_text(text_from_bytes(text), "|");
    if (pieces.size() < static_cast<size_t>(kSettingsFieldCount)) return std::nullopt;
    SettingsRecord record;
    record.current_source = source_from(pieces[0]);
    record.auto_refresh = flag_from(pieces[1]);
    record.auto_refresh_seconds = leading_integer(pieces[2]);
    record.keyword_watch = flag_from(pieces[3]);
    record.keywords = pieces[4];
    record.window_alpha = leading_integer(pieces[5]);
    record.reserved_flag = flag_from(pieces[6]);
    record.dock_at_edge = flag_from(pieces[7]);
    record.auto_save = flag_from(pieces[8]);
    record.save_folder = pieces[9].empty() ? SettingsRecord::default_save_folder() : pieces[9];
    record.auto_save_minutes = leading_integer(pieces[10]);
    record.always_on_top = flag_from(pieces[11]);
    record.show_in_taskbar = flag_from(pieces[12]);
    return record;
}

bool settings_text_is_storable(std::string_view text) {
    if (find_text(text, "|") >= 0 || text.find('\0') != std::string_view::npos) return false;
    // A lead byte left alone at the end would pair with the "|" after the
    // field when the line is read back, joining two fields.
    size_t last = 0;
    for (size_t i = 0; i < text.size(); i += gbk_char_length(text, i)) last = i;
    return text.empty() || gbk_char_length(text, last) == 2 ||
           !is_gbk_lead_byte(static_cast<unsigned char>(text[last]));
}

}  // namespace velmora
