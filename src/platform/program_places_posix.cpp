#include "platform/program_places.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace velmora {

bool folder_writable(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return false;
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::filesystem::path data_home_folder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute())
        return std::filesystem::path(xdg) / "Velmora";
    const char* home = std::getenv("HOME");
    const std::filesystem::path base = (home && *home) ? std::filesystem::path(home) : ".";
    return base / ".local" / "share" / "Velmora";
}

}  // namespace velmora
