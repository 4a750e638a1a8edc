// Where the user's files live on this machine.
#pragma once

#include <filesystem>

namespace velmora {

// $XDG_CONFIG_HOME/Velmora, or ~/.config/Velmora when the variable is unset
// or not absolute.
std::filesystem::path config_folder();
// The enciphered settings line.
std::filesystem::path settings_file_path();
// The registry-like store (a GBK INI file).
std::filesystem::path registry_file_path();
// The switches of list history and keyword alerts (an INI file).
std::filesystem::path feature_settings_path();
// The list history (SQLite).
std::filesystem::path history_file_path();

}  // namespace velmora
