#include "platform/user_paths.h"

#include <cstdlib>

namespace velmora {

std::filesystem::path config_folder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute())
        return std::filesystem::path(xdg) / "Velmora";
    const char* home = std::getenv("HOME");
    const std::filesystem::path base = (home && *home) ? std::filesystem::path(home) : ".";
    return base / ".config" / "Velmora";
}

std::filesystem::path settings_file_path() {
    return config_folder() / "newqz.ini";
}

}  // namespace velmora
