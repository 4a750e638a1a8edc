// clang-format off
#include <windows.h>  // before every other Windows header
// clang-format on
#include "platform/user_paths.h"

#include <shlobj.h>

#include <system_error>

namespace velmora {
namespace {

std::filesystem::path roaming_folder() {
    PWSTR folder = nullptr;
    std::filesystem::path path;
    if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &folder) == S_OK)
        path = folder;
    CoTaskMemFree(folder);
    if (!path.empty()) return path;
    const wchar_t* variable = _wgetenv(L"APPDATA");
    if (variable && *variable) return variable;
    return ".";
}

// Where settings were kept before: a folder most users cannot write (and a
// drive many machines lack), so they are kept in the roaming folder instead.
constexpr const wchar_t* kFormerSettingsFile = L"D:\\Program Files\\newqz.ini";

}  // namespace

std::filesystem::path config_folder() {
    return roaming_folder() / "Velmora";
}

std::filesystem::path settings_file_path() {
    const std::filesystem::path path = config_folder() / "newqz.ini";
    std::error_code error;
    // Settings from the former place are taken over once; from then on the
    // file here is the one read and written, and the old one stays as it was.
    if (!std::filesystem::exists(path, error) && !error &&
        std::filesystem::is_regular_file(kFormerSettingsFile, error)) {
        std::filesystem::create_directories(path.parent_path(), error);
        CopyFileW(kFormerSettingsFile, path.c_str(), TRUE);
    }
    return path;
}

}  // namespace velmora
