
// clang-format off
#include <windows.h>  // before every other Windows header
// clang-format on
#include "platform/program_file.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace velmora {
namespace {

// The command line of a program started with no arguments: its path quoted,
// so spaces in it are not taken as separators (a path holds no quote).
bool create_detached(const std::filesystem::path& program) {
    const std::wstring path = program.wstring();
    if (path.empty() || path.find(L'"') != std::wstring::npos) return false;
    std::wstring command_line = L"\"" + path + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT,
                        nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

}  // namespace

std::string program_file_name(const std::string& software_name) {
    return software_name + ".exe";
}

bool process_is_running(int pid) {
    if (pid <= 0) return false;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    // A process this user may not open is still there.
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

int current_process_id() {
    return static_cast<int>(GetCurrentProcessId());
}

bool replace_running_program(const std::filesystem::path& new_file,
                             const std::filesystem::path& target) {
    const std::wstring from = new_file.wstring();
    const std::wstring to = target.wstring();
    // Only a file takes the program's place.
    const DWORD new_attributes = GetFileAttributesW(from.c_str());
    if (new_attributes == INVALID_FILE_ATTRIBUTES ||
        (new_attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return false;
    const DWORD attributes = GetFileAttributesW(to.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) return false;
        return MoveFileExW(from.c_str(), to.c_str(), 0) != 0;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    // The running program keeps its file open: it is renamed aside (which
    // Windows allows) and removed at a later start, once it has ended.
    static std::atomic<unsigned> counter{0};
    const std::wstring prefix = target.parent_path().wstring() + L"\\" +
                                std::wstring(kSetAsidePrefix.begin(), kSetAsidePrefix.end()) +
                                std::to_wstring(GetCurrentProcessId()) + L".";
    std::wstring aside;
    for (int attempt = 0; attempt < 100 && aside.empty(); ++attempt) {
        const std::wstring name = prefix + std::to_wstring(counter.fetch_add(1));
        if (MoveFileExW(to.c_str(), name.c_str(), 0))
            aside = name;
        else if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS)
            return false;
    }
    if (aside.empty()) return false;
    if (MoveFileExW(from.c_str(), to.c_str(), 0)) return true;
    // The old program goes back where it was.
    MoveFileExW(aside.c_str(), to.c_str(), 0);
    return false;
}

bool start_detached(const std::filesystem::path& program) {
    return create_detached(program);
}

bool start_successor(const std::filesystem::path& program) {
    // The started program inherits this process's environment, told this
    // process's id; the variable is taken back at once for later starts.
    const std::wstring name(kPredecessorVariable,
                            kPredecessorVariable + std::strlen(kPredecessorVariable));
    const std::wstring id = std::to_wstring(GetCurrentProcessId());
    if (!SetEnvironmentVariableW(name.c_str(), id.c_str())) return false;
    const bool started = create_detached(program);
    SetEnvironmentVariableW(name.c_str(), nullptr);
    return started;
}

void wait_for_predecessor(int limit_ms) {
    const std::wstring name(kPredecessorVariable,
                            kPredecessorVariable + std::strlen(kPredecessorVariable));
    wchar_t value[32] = {};
    const DWORD length = GetEnvironmentVariableW(name.c_str(), value, 32);
    // Later programs started from this one are not successors.
    SetEnvironmentVariableW(name.c_str(), nullptr);
    if (length == 0 || length >= 32) return;
    std::string digits;
    for (DWORD i = 0; i < length; ++i) {
        if (value[i] < L'0' || value[i] > L'9') return;
        digits.push_back(static_cast<char>(value[i]));
    }
    unsigned long pid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (error != std::errc() || end != digits.data() + digits.size() || pid == 0 ||
        pid == GetCurrentProcessId())
        return;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!process) return;  // already gone
    WaitForSingleObject(process, limit_ms < 0 ? 0 : static_cast<DWORD>(limit_ms));
    CloseHandle(process);
}

}  // namespace velmora
