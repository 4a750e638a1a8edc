
// clang-format off
#include <windows.h>  // before every other Windows header
// clang-format on
#include "platform/run_folder.h"

#include <string>
#include <system_error>

namespace velmora {

std::filesystem::path run_folder() {
    // Paths may be longer than MAX_PATH; the buffer grows until it fits.
    std::wstring buffer(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 6; ++attempt) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) break;
        if (length < buffer.size()) {
            buffer.resize(length);
            const std::filesystem::path executable(buffer);
            if (executable.has_parent_path()) return executable.parent_path();
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    std::error_code error;
    std::filesystem::path current = std::filesystem::current_path(error);
    if (error) return ".";
    return current;
}

}  // namespace velmora
