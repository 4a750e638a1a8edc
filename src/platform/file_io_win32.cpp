
// clang-format off
#include <windows.h>  // before every other Windows header
// clang-format on
#include "platform/file_io.h"

#include <atomic>
#include <chrono>
#include <string>
#include <system_error>

namespace velmora {
namespace {

namespace fs = std::filesystem;

class FileHandle {
  public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() { close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    bool close() {
        if (handle_ == INVALID_HANDLE_VALUE) return true;
        const bool closed = CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

  private:
    HANDLE handle_;
};

bool write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// A name no other writer in this or another process picks at the same time;
// CREATE_NEW below makes a clash fail instead of sharing the file.
fs::path temporary_name(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    fs::path name = target;
    name += ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++) +
            "-" + std::to_string(ticks);
    return name;
}

bool process_exists(DWORD pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

// Temporaries of `target` left by writers that were killed mid-way. A name
// carries its writer's process id; only those of processes that no longer
// exist are removed, so a concurrent writer's file is left alone.
void remove_stale_temporaries(const fs::path& target) {
    const std::wstring prefix = target.filename().wstring() + L".tmp-";
    const DWORD own = GetCurrentProcessId();
    std::error_code error;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::directory_entry& entry = *it;
        const std::wstring name = entry.path().filename().wstring();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const size_t digits_end = name.find(L'-', prefix.size());
        if (digits_end == std::wstring::npos || digits_end == prefix.size() ||
            digits_end - prefix.size() > 9)
            continue;
        unsigned long pid = 0;
        bool digits = true;
        for (size_t i = prefix.size(); i < digits_end; ++i) {
            if (name[i] < L'0' || name[i] > L'9') digits = false;
            pid = pid * 10 + static_cast<unsigned long>(name[i] - L'0');
        }
        if (!digits || pid == 0 || pid == own || process_exists(pid)) continue;
        std::error_code ignored;
        if (entry.is_regular_file(ignored)) fs::remove(entry.path(), ignored);
    }
}

}  // namespace

std::optional<std::string> read_whole_file(const fs::path& path) {
    // Others may read and write the file meanwhile, as on Linux.
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        GetFileType(file.get()) != FILE_TYPE_DISK)
        return std::nullopt;
    const std::uintmax_t size =
        (static_cast<std::uintmax_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > kMaxReadFileSize) return std::nullopt;
    std::string content;
    content.reserve(static_cast<size_t>(size));
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return std::nullopt;
        if (got == 0) break;
        // The file may have grown since it was measured.
        if (content.size() + got > kMaxReadFileSize) return std::nullopt;
        content.append(buffer, got);
    }
    return content;
}

bool write_file_atomically(const fs::path& path, std::string_view bytes) {
    if (path.empty() || !path.has_filename()) return false;
    std::error_code error;
    if (fs::exists(path, error) && !fs::is_regular_file(path, error)) return false;
    remove_stale_temporaries(path);
    const fs::path temporary = temporary_name(path);
    FileHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return false;
    bool ok = write_all(file.get(), bytes) && FlushFileBuffers(file.get());
    ok = file.close() && ok;
    // MOVEFILE_WRITE_THROUGH returns only once the rename is on disk. A file
    // someone has open (a virus scanner, the indexer, another copy reading
    // it) cannot be replaced on Windows; such holders let go within moments,
    // so the move is tried again for about a second before the save fails.
    for (int attempt = 0; ok; ++attempt) {
        if (MoveFileExW(temporary.c_str(), path.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            break;
        const DWORD refusal = GetLastError();
        if (attempt == 20 || (refusal != ERROR_ACCESS_DENIED && refusal != ERROR_SHARING_VIOLATION))
            ok = false;
        else
            Sleep(50);
    }
    if (!ok) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace velmora
