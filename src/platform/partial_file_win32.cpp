// clang-format off
#include <windows.h>  // before every other Windows header
// clang-format on
#include "platform/partial_file.h"

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "platform/utf8_path.h"

namespace velmora {
namespace {

HANDLE handle_of(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

const std::intptr_t kNoHandle = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);

}  // namespace

bool PartialFile::create(const std::string& target) {
    discard();
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name_ = target + "." + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(counter++) + ".part";
        // Not shared for writing: nobody else adds to a download under way.
        const HANDLE file =
            CreateFileW(path_from_utf8(name_).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            handle_ = reinterpret_cast<std::intptr_t>(file);
            target_ = target;
            return true;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    handle_ = kNoHandle;
    name_.clear();
    return false;
}

bool PartialFile::is_open() const {
    return handle_ != kNoHandle && handle_ != -1;
}

bool PartialFile::write(const char* data, std::size_t size) {
    if (!is_open()) return false;
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handle_of(handle_), data, chunk, &written, nullptr) || written == 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

bool PartialFile::commit() {
    if (!is_open()) return false;
    const bool closed = CloseHandle(handle_of(handle_)) != 0;
    handle_ = kNoHandle;
    if (!closed || !MoveFileExW(path_from_utf8(name_).c_str(), path_from_utf8(target_).c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        discard();
        return false;
    }
    name_.clear();
    return true;
}

void PartialFile::discard() {
    if (is_open()) CloseHandle(handle_of(handle_));
    handle_ = kNoHandle;
    if (!name_.empty()) {
        DeleteFileW(path_from_utf8(name_).c_str());
        name_.clear();
    }
}

std::int64_t free_bytes_at(const std::string& path) {
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(path_from_utf8(path).c_str(), &available, nullptr, nullptr)) return -1;
    return available.QuadPart > static_cast<ULONGLONG>(INT64_MAX)
               ? INT64_MAX
               : static_cast<std::int64_t>(available.QuadPart);
}

}  // namespace velmora
