#include "platform/user_paths.h"

namespace velmora {

std::filesystem::path registry_file_path() {
    return config_folder() / "registry.ini";
}

std::filesystem::path feature_settings_path() {
    return config_folder() / "features.ini";
}

std::filesystem::path history_file_path() {
    return config_folder() / "history.sqlite";
}

}  // namespace velmora
