
// clang-format off
#include <windows.h>  // before every other Windows header
// clang-format on
#include "platform/registry_store.h"

#include <optional>
#include <system_error>
#include <utility>

#include "data/code_page.h"
#include "platform/ini_file.h"

namespace velmora {
namespace {

constexpr DWORD kMaxValueBytes = 64 * 1024;

std::wstring wide_of_text(std::string_view text) {
    const std::u16string units = decode_to_units(text, "windows-936");
    return std::wstring(units.begin(), units.end());
}

std::string text_of_wide(std::wstring_view wide) {
    const std::u16string units(wide.begin(), wide.end());
    return encode_from_units(units, "windows-936");
}

class RegistryKey {
  public:
    RegistryKey() = default;
    ~RegistryKey() {
        if (key_) RegCloseKey(key_);
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    HKEY* receive() { return &key_; }
    HKEY get() const { return key_; }

  private:
    HKEY key_ = nullptr;
};

bool valid_name(std::string_view name) {
    return !name.empty() && name.find_first_of(std::string_view("\0\r\n", 3)) == name.npos;
}

std::optional<std::string> read_value(HKEY root, const std::wstring& key,
                                      const std::wstring& value_name) {
    RegistryKey opened;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE, opened.receive()) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(opened.get(), value_name.c_str(), nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size > kMaxValueBytes)
        return std::nullopt;
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    DWORD read = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (RegQueryValueExW(opened.get(), value_name.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(value.data()), &read) != ERROR_SUCCESS)
        return std::nullopt;
    // A stored string need not end with its zero.
    value.resize(std::min<size_t>(read / sizeof(wchar_t), value.size()));
    value.resize(std::min(value.size(), value.find(L'\0')));
    return text_of_wide(value);
}

}  // namespace

RegistryStore::RegistryStore() = default;

RegistryStore::RegistryStore(std::filesystem::path file) : file_(std::move(file)) {}

std::string RegistryStore::read_text(std::string_view key, std::string_view value_name) const {
    if (!file_.empty()) return IniFile::load(file_).value(key, value_name);
    if (!valid_name(key) || !valid_name(value_name)) return {};
    const std::wstring wide_key = wide_of_text(key);
    const std::wstring wide_name = wide_of_text(value_name);
    // What this user set wins over what an installer set for the machine.
    if (auto value = read_value(HKEY_CURRENT_USER, wide_key, wide_name)) return *value;
    return read_value(HKEY_LOCAL_MACHINE, wide_key, wide_name).value_or("");
}

bool RegistryStore::write_text(std::string_view key, std::string_view value_name,
                               std::string_view text) {
    if (!file_.empty()) {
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
    if (!valid_name(key) || !valid_name(value_name) ||
        text.find_first_of(std::string_view("\0\r\n", 3)) != text.npos)
        return false;
    RegistryKey opened;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, wide_of_text(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, opened.receive(), nullptr) != ERROR_SUCCESS)
        return false;
    const std::wstring value = wide_of_text(text);
    const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(opened.get(), wide_of_text(value_name).c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(value.c_str()), bytes) == ERROR_SUCCESS;
}

}  // namespace velmora
