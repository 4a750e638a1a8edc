#include "app/app_settings.h"

#include <algorithm>
#include <climits>

#include "data/program_text.h"

namespace velmora {
namespace {

std::string storable(const std::string& text) {
    return replace_text(text_from_bytes(text), "|", VELMORA_GBK("｜"));
}

int clamp_period(long long milliseconds) {
    return static_cast<int>(std::clamp<long long>(milliseconds, 0, INT_MAX));
}

}  // namespace

SettingsRecord settings_record_of(const AppState& state) {
    SettingsRecord record;
    record.current_source = source_number(state.current_source);
    record.auto_refresh = state.auto_refresh;
    record.auto_refresh_seconds = state.auto_refresh_seconds;
    record.keyword_watch = state.keyword_watch;
    record.keywords = storable(state.keywords);
    record.window_alpha = state.window_alpha;
    record.reserved_flag = state.reserved_flag;
    record.dock_at_edge = state.dock_at_edge;
    record.auto_save = state.auto_save;
    record.save_folder = storable(state.save_folder);
    record.auto_save_minutes = state.auto_save_minutes;
    record.always_on_top = state.always_on_top;
    record.show_in_taskbar = state.show_in_taskbar;
    return record;
}

void apply_settings_record(AppState& state, const SettingsRecord& record) {
    state.auto_refresh = record.auto_refresh;
    state.auto_refresh_seconds = record.auto_refresh_seconds;
    state.keyword_watch = record.keyword_watch;
    state.keywords = record.keywords;
    state.window_alpha = std::clamp(record.window_alpha, 0, 255);
    state.reserved_flag = record.reserved_flag;
    state.dock_at_edge = record.dock_at_edge;
    state.auto_save = record.auto_save;
    state.save_folder =
        record.save_folder.empty() ? SettingsRecord::default_save_folder() : record.save_folder;
    state.auto_save_minutes = record.auto_save_minutes;
    state.always_on_top = record.always_on_top;
    state.show_in_taskbar = record.show_in_taskbar;
}

void reset_settings_fields(AppState& state) {
    state.keywords.clear();
    state.keyword_watch = false;
    state.auto_refresh = false;
    state.reserved_flag = false;
    state.dock_at_edge = false;
    state.auto_save = false;
    state.save_folder = SettingsRecord::default_save_folder();
    state.auto_save_minutes = 10;
    state.window_alpha = 255;
}

int refresh_period_ms(int seconds) {
    return clamp_period(static_cast<long long>(seconds) * 1000);
}

int save_period_ms(bool auto_save, int minutes) {
    return auto_save ? clamp_period(static_cast<long long>(minutes) * 60000) : 0;
}

int dock_period_ms(bool dock_at_edge) {
    return dock_at_edge ? 10 : 0;
}

}  // namespace velmora
