#include "platform/registry_store.h"

#include <system_error>
#include <utility>

#include "platform/ini_file.h"
#include "platform/user_paths.h"

namespace velmora {

RegistryStore::RegistryStore() : file_(registry_file_path()) {}

RegistryStore::RegistryStore(std::filesystem::path file) : file_(std::move(file)) {}

std::string RegistryStore::read_text(std::string_view key, std::string_view value_name) const {
    return IniFile::load(file_).value(key, value_name);
}

bool RegistryStore::write_text(std::string_view key, std::string_view value_name,
                               std::string_view text) {
    // Other keys and values in the file are kept as they are.
    IniFile ini = IniFile::load(file_);
    if (!ini.set_value(key, value_name, text)) return false;
    const std::filesystem::path folder = file_.parent_path();
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) return false;
    }
    return ini.save(file_);
}

}  // namespace velmora
