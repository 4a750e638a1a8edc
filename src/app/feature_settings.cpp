#include "app/feature_settings.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "platform/ini_file.h"

namespace velmora {
namespace {

// "1" and "0" as written; anything else keeps the default.
bool read_switch(const IniFile& file, const char* section, bool fallback) {
    const std::string text = file.value(section, "enabled");
    if (text == "1") return true;
    if (text == "0") return false;
    return fallback;
}

// A whole decimal int, nothing else.
std::optional<int> read_int(const IniFile& file, const char* section, const char* key) {
    const std::string text = file.value(section, key);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

FeatureSettings load_feature_settings(const std::filesystem::path& path) {
    const IniFile file = IniFile::load(path);
    FeatureSettings settings;
    settings.history = read_switch(file, "history", settings.history);
    settings.alerts = read_switch(file, "alerts", settings.alerts);
    const std::string days = file.value("history", "days");
    int value = 0;
    const auto [end, error] = std::from_chars(days.data(), days.data() + days.size(), value);
    if (error == std::errc() && end == days.data() + days.size() && value >= kMinHistoryDays &&
        value <= kMaxHistoryDays)
        settings.history_days = value;
    return settings;
}

bool save_feature_settings(const std::filesystem::path& path, const FeatureSettings& settings) {
    IniFile file = IniFile::load(path);
    const int days = std::clamp(settings.history_days, kMinHistoryDays, kMaxHistoryDays);
    return file.set_value("history", "enabled", settings.history ? "1" : "0") &&
           file.set_value("history", "days", std::to_string(days)) &&
           file.set_value("alerts", "enabled", settings.alerts ? "1" : "0") && file.save(path);
}

std::optional<WindowPosition> load_window_position(const std::filesystem::path& path) {
    const IniFile file = IniFile::load(path);
    const std::optional<int> x = read_int(file, "window", "x");
    const std::optional<int> y = read_int(file, "window", "y");
    if (!x || !y) return std::nullopt;
    return WindowPosition{*x, *y};
}

bool save_window_position(const std::filesystem::path& path, WindowPosition position) {
    IniFile file = IniFile::load(path);
    return file.set_value("window", "x", std::to_string(position.x)) &&
           file.set_value("window", "y", std::to_string(position.y)) && file.save(path);
}

}  // namespace velmora
