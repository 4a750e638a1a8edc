// Where the program keeps the files it writes itself (the data folder) and
// the local overrides it reads (endpoints.ini, 配置.ini). A program run from
// a folder it may write (a build tree, an unpacked copy) keeps them beside
// itself, where its own update replaces it. One that was installed (below
// PREFIX/bin with PREFIX/share/velmora beside, or in a folder the user cannot
// write, such as /usr/bin or Program Files) keeps them in the user's folders
// (XDG on Linux, the application data folders on Windows) and leaves updating
// to whatever installed it.
#pragma once

#include <filesystem>

namespace velmora {

struct ProgramPlaces {
    std::filesystem::path run_folder;
    // Installed: updates come through the package manager.
    bool installed = false;
    // run folder + "/xt_qzt", or data_home_folder() when installed.
    std::filesystem::path data_folder;
    // The run folder, or config_folder() when installed.
    std::filesystem::path overrides_folder;
};

// The places of the running program (run_folder()).
const ProgramPlaces& program_places();
// The places of a program run from `run_folder`.
ProgramPlaces program_places_for(const std::filesystem::path& run_folder);

// True when this process may create files in `folder` (an existing folder).
bool folder_writable(const std::filesystem::path& folder);
// True when `run_folder` is PREFIX/bin of an installed tree: PREFIX/share/velmora
// exists.
bool installed_layout(const std::filesystem::path& run_folder);

// $XDG_DATA_HOME/Velmora, or ~/.local/share/Velmora when the variable is unset
// or not absolute; %LOCALAPPDATA%\Velmora on Windows.
std::filesystem::path data_home_folder();

// endpoints.ini of the running program's overrides folder.
std::filesystem::path endpoints_override_file();

}  // namespace velmora
