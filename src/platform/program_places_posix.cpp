#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "platform/program_places.h"
#include "platform/run_folder.h"
#include "platform/user_paths.h"

namespace velmora {

bool folder_writable(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return false;
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool installed_layout(const std::filesystem::path& run_folder) {
    // "/usr/bin/" has an empty file name; its parent path is "/usr/bin".
    const std::filesystem::path bin =
        run_folder.has_filename() ? run_folder : run_folder.parent_path();
    if (bin.filename() != "bin") return false;
    std::error_code error;
    return std::filesystem::is_directory(bin.parent_path() / "share" / "velmora", error);
}

std::filesystem::path data_home_folder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute())
        return std::filesystem::path(xdg) / "Velmora";
    const char* home = std::getenv("HOME");
    const std::filesystem::path base = (home && *home) ? std::filesystem::path(home) : ".";
    return base / ".local" / "share" / "Velmora";
}

ProgramPlaces program_places_for(const std::filesystem::path& run_folder) {
    ProgramPlaces places;
    places.run_folder = run_folder;
    // Root may write /usr/bin: the layout decides there, not the permission.
    places.installed = installed_layout(run_folder) || !folder_writable(run_folder);
    if (places.installed) {
        places.data_folder = data_home_folder();
        places.overrides_folder = config_folder();
    } else {
        places.data_folder = run_folder / "xt_qzt";
        places.overrides_folder = run_folder;
    }
    return places;
}

const ProgramPlaces& program_places() {
    static const ProgramPlaces places = program_places_for(run_folder());
    return places;
}

std::filesystem::path endpoints_override_file() {
    return program_places().overrides_folder / "endpoints.ini";
}

}  // namespace velmora
