// What updates leave in the run folder and its removal at a later start.
#pragma once

#include <filesystem>
#include <string_view>

namespace velmora {

// Where each update path stages its download: this prefix, a name of its own
// per path, "." and the process id, so the two never meet and a later start
// can tell a leftover of a process that is gone.
inline constexpr std::string_view kUpdateStagingPrefix = ".velmora-update.";
// The unpack's staging folders: this prefix, the process id, "." a number.
inline constexpr std::string_view kUnpackFolderPrefix = ".velmora-unpack.";

// Removes what an update that was ended by a signal or a crash left in the
// run folder (its staging files and unpack folders), and the old program
// files an update set aside because they were running, when the process
// that made them is gone. Files an unpack kept aside for the user are left
// alone.
void remove_stale_update_files(const std::filesystem::path& run_folder);

}  // namespace velmora
