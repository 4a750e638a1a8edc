// The settings file: one enciphered settings line, nothing else.
#pragma once

#include <filesystem>

#include "app/settings_record.h"

namespace velmora {

enum class SettingsFileState {
    missing,  // no file: the defaults apply
    invalid,  // does not decipher or has fewer than 13 fields: to be set aside
    valid,
};

struct SettingsFileContent {
    SettingsFileState state = SettingsFileState::missing;
    SettingsRecord record;  // the defaults unless valid
};

SettingsFileContent read_settings_file(const std::filesystem::path& path);
// Moves a file that does not read back out of the way, to the same name with
// ".bad" appended (replacing an earlier one), so the next save starts afresh
// without destroying what the user had. False when it could not be moved.
bool set_aside_settings_file(const std::filesystem::path& path);
// Enciphers the record and replaces the file through a temporary file,
// creating its folder. False on failure (nothing is reported to the user).
bool write_settings_file(const std::filesystem::path& path, const SettingsRecord& record);

}  // namespace velmora
