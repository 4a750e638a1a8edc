// Switches of the features beyond the classic widget (list history, keyword
// alerts). They live in a file of their own so the enciphered settings line
// keeps its fields exactly as they are.
#pragma once

#include <filesystem>
#include <optional>

namespace velmora {

struct FeatureSettings {
    // Every successful fill is recorded in the history database.
    bool history = true;
    // Rows older than this many days are pruned.
    int history_days = 30;
    // Keyword alerts: with keyword watch on, every refresh also looks at the
    // other sources and a newly matching topic raises a notification.
    bool alerts = false;
};

inline constexpr int kMinHistoryDays = 1;
inline constexpr int kMaxHistoryDays = 3650;

// The file's switches; defaults for a missing, unreadable or garbled file
// and for each value that is missing or out of range.
FeatureSettings load_feature_settings(const std::filesystem::path& path);
// Written through a temporary file and a rename; false when it could not be.
bool save_feature_settings(const std::filesystem::path& path, const FeatureSettings& settings);

// The main window's top-left corner at the last exit (section [window], keys
// x and y), beside the settings line, whose fields stay as they are. None for
// a missing or garbled pair.
struct WindowPosition {
    int x = 0;
    int y = 0;
};
std::optional<WindowPosition> load_window_position(const std::filesystem::path& path);
// Keeps the file's other sections; false when it could not be written.
bool save_window_position(const std::filesystem::path& path, WindowPosition position);

}  // namespace velmora
