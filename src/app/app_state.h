// The program-wide state: one record for the whole process, touched on the UI
// thread only. Every text starts empty, every number 0, every flag false.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/hot_source.h"

namespace velmora {

struct AppState {
    std::string data_folder;
    std::string software_name;
    std::string service_base_url;
    std::string first_run_value;

    HotSource current_source = HotSource::none;
    bool auto_refresh = false;
    int auto_refresh_seconds = 0;
    bool keyword_watch = false;
    std::string keywords;  // pieces separated by "，"
    std::vector<std::string> keyword_pieces;
    int window_alpha = 255;
    bool reserved_flag = false;
    bool dock_at_edge = false;
    bool auto_save = false;
    std::string save_folder;
    int auto_save_minutes = 10;
    bool always_on_top = false;
    bool show_in_taskbar = true;

    // When a list was last filled; none until the first fill.
    std::optional<std::chrono::system_clock::time_point> last_refresh;
    // One element per row of the current Douyin fill: its links joined by "|",
    // the entry's last link first.
    std::vector<std::string> douyin_links;
    bool agreement_accepted = false;
};

}  // namespace velmora
