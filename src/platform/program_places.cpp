#include "platform/program_places.h"

#include <system_error>

#include "platform/run_folder.h"
#include "platform/user_paths.h"

namespace velmora {

bool installed_layout(const std::filesystem::path& run_folder) {
    // "/usr/bin/" has an empty file name; its parent path is "/usr/bin".
    const std::filesystem::path bin =
        run_folder.has_filename() ? run_folder : run_folder.parent_path();
    if (bin.filename() != "bin") return false;
    std::error_code error;
    return std::filesystem::is_directory(bin.parent_path() / "share" / "velmora", error);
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
