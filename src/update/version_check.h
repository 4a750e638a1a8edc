// The version check at start-up: the program's own version against the one
// the configuration service announces, the question, and the version note.
#pragma once

#include <filesystem>
#include <string>

#include "update/remote_config.h"

namespace velmora {

// The program's own version text.
inline constexpr const char* kLocalVersion = "1.2";

enum class VersionStep {
    up_to_date,  // the announced version is ours: go on to the main window
    ask,         // ask the user first
    forced,      // update without asking
};

// Sets config.local_version to kLocalVersion, then compares byte for byte:
// any difference, also an empty or older announced version, is an update;
// it is forced only when qzgx is exactly "1".
VersionStep decide_version_step(RemoteConfig& config);

// The question's title and text (program text).
std::string version_question_title();
std::string version_question_text(const RemoteConfig& config);

// The note file in the data folder: 配置/软件配置.ini.
std::filesystem::path version_note_path(const std::filesystem::path& data_folder);
// Writes `announced` under [版本] 本地版本号; false when it could not be
// written (nobody is told: the update goes on all the same).
bool write_version_note(const std::filesystem::path& data_folder, const std::string& announced);

}  // namespace velmora
