// clang-format off
#include <windows.h>  // before every other Windows header
// clang-format on
#include "platform/program_places.h"

#include <shlobj.h>

#include <string>
#include <system_error>

namespace velmora {

bool folder_writable(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return false;
    // Access rights on Windows come from ACLs, not mode bits: a probe file
    // that is created and removed at once is the reliable answer.
    const std::filesystem::path probe =
        folder / (L".velmora-write-probe." + std::to_wstring(GetCurrentProcessId()));
    const HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

std::filesystem::path data_home_folder() {
    PWSTR folder = nullptr;
    std::filesystem::path path;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &folder) == S_OK)
        path = folder;
    CoTaskMemFree(folder);
    if (path.empty()) {
        const wchar_t* variable = _wgetenv(L"LOCALAPPDATA");
        path = (variable && *variable) ? std::filesystem::path(variable) : ".";
    }
    return path / "Velmora";
}

}  // namespace velmora
