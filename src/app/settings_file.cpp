#include "app/settings_file.h"

#include <system_error>

#include "app/settings_cipher.h"
#include "platform/file_io.h"

namespace velmora {

SettingsFileContent read_settings_file(const std::filesystem::path& path) {
    SettingsFileContent content;
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return content;
    content.state = SettingsFileState::invalid;
    const std::optional<std::string> bytes = read_whole_file(path);
    if (!bytes) return content;
    const std::optional<SettingsRecord> record =
        settings_record_from_text(SettingsCipher::decipher(*bytes));
    if (!record) return content;
    content.state = SettingsFileState::valid;
    content.record = *record;
    return content;
}

bool set_aside_settings_file(const std::filesystem::path& path) {
    std::filesystem::path aside = path;
    aside += ".bad";
    std::error_code error;
    std::filesystem::rename(path, aside, error);
    return !error;
}

bool write_settings_file(const std::filesystem::path& path, const SettingsRecord& record) {
    const std::string bytes = SettingsCipher::encipher(settings_record_to_text(record));
    if (bytes.empty()) return false;
    std::error_code error;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
    return write_file_atomically(path, bytes);
}

}  // namespace velmora
