// clang-format off
#include <windows.h>  // before every other Windows header
// clang-format on
#include "update/unpack_files.h"

#include <iowin32.h>

#include <atomic>
#include <system_error>

namespace velmora::unpack_files {

// The folder's full name in the "\\?\" form (no length limit, no name
// rewritten: the names below it are already checked) and the open handles
// of it and of every part opened on the way to it. Those handles do not let
// others delete or rename, so the folder cannot be swapped for a junction
// while it is in use.
struct Folder::State {
    State() = default;
    ~State() {
        for (HANDLE handle : handles) CloseHandle(handle);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    std::wstring path;
    std::vector<HANDLE> handles;
};

Folder::Folder() = default;
Folder::Folder(std::unique_ptr<State> state) : state_(std::move(state)) {}
Folder::~Folder() = default;
Folder::Folder(Folder&&) noexcept = default;
Folder& Folder::operator=(Folder&&) noexcept = default;

namespace {

namespace fs = std::filesystem;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kShareNoDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;
// Reparse points are opened themselves, never what they lead to.
constexpr DWORD kNoFollow = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

std::wstring wide_of(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                           static_cast<int>(utf8.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        wide.data(), length);
    return wide;
}

std::string utf8_of(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                        nullptr, nullptr);
    return utf8;
}

// The absolute "\\?\" form of `path`; empty when it has none.
std::wstring system_path(const fs::path& path) {
    std::error_code error;
    std::wstring text = fs::absolute(path, error).lexically_normal().wstring();
    if (error) return {};
    for (wchar_t& c : text)
        if (c == L'/') c = L'\\';
    if (text.rfind(L"\\\\?\\", 0) == 0) return text;
    while (text.size() > 3 && text.back() == L'\\') text.pop_back();
    if (text.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + text.substr(2);
    if (text.size() >= 3 && text[1] == L':' && text[2] == L'\\') return L"\\\\?\\" + text;
    return {};
}

std::wstring child(const Folder& folder, std::string_view name) {
    return folder.state().path + L"\\" + wide_of(name);
}

bool missing_error(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Whether the name itself is a reparse point. Asked of the name as well as
// of the open handle: Wine shows a symbolic link of the host as one by name
// only, and follows it on open even with FILE_FLAG_OPEN_REPARSE_POINT.
bool reparse_point_by_name(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The name the system gives the file `handle` is open on; empty when none.
std::wstring final_path(HANDLE handle) {
    std::wstring path(512, L'\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD length =
            GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length + 1);
    }
    return {};
}

// Whether the file `item` is open on sits elsewhere than in the folder
// `folder` is open on: the name that reached it was a link. Wine follows a
// host link to a file on every open, and then renames or deletes the file
// it leads to, so it is told by where the open file really is.
bool leads_elsewhere(HANDLE folder, HANDLE item) {
    const std::wstring folder_path = final_path(folder);
    const std::wstring item_path = final_path(item);
    const size_t slash = item_path.rfind(L'\\');
    // Where the system gives no name, the attributes alone decide.
    if (folder_path.empty() || slash == std::wstring::npos) return false;
    return CompareStringOrdinal(folder_path.data(), static_cast<int>(folder_path.size()),
                                item_path.data(), static_cast<int>(slash), TRUE) != CSTR_EQUAL;
}

// Opens the folder `path` itself (not a reparse point at it), handles in
// `state`. `share` decides whether others may still rename it.
enum class Opened { folder, missing, reparse_point, failed };
Opened open_one(const std::wstring& path, DWORD share, Folder::State& state,
                HANDLE parent = INVALID_HANDLE_VALUE) {
    if (reparse_point_by_name(path)) return Opened::reparse_point;
    HANDLE handle =
        CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES, share,
                    nullptr, OPEN_EXISTING, kNoFollow, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return missing_error(GetLastError()) ? Opened::missing : Opened::failed;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    const bool reparse_point =
        known && ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
                  (parent != INVALID_HANDLE_VALUE && leads_elsewhere(parent, handle)));
    if (!known || reparse_point || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(handle);
        return reparse_point ? Opened::reparse_point : Opened::failed;
    }
    state.handles.push_back(handle);
    state.path = path;
    return Opened::folder;
}

Folder reopen(const Folder& folder) {
    auto state = std::make_unique<Folder::State>();
    if (open_one(folder.state().path, kShareAll, *state) != Opened::folder) return Folder();
    return Folder(std::move(state));
}

Item item_of(const Folder& folder, const std::wstring& path) {
    Item item;
    HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                OPEN_EXISTING, kNoFollow, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        item.kind = missing_error(GetLastError()) ? Kind::missing : Kind::unknown;
        return item;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info)) {
        const bool reparse_point = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
                                   reparse_point_by_name(path) ||
                                   leads_elsewhere(folder.state().handles.back(), handle);
        item.kind = reparse_point                                        ? Kind::link
                    : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::folder
                                                                         : Kind::file;
        item.device = info.dwVolumeSerialNumber;
        item.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    CloseHandle(handle);
    return item;
}

// Calls `visit(path, attributes)` for everything below the folder `path`,
// children before their folder; reparse points are visited, not entered.
template <typename Visit>
void walk(const std::wstring& path, int depth, Visit& visit) {
    if (depth > 64) return;  // deeper than any name an archive may give
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring item = path + L"\\" + name;
        const DWORD attributes = found.dwFileAttributes;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            walk(item, depth + 1, visit);
        visit(item, attributes);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// Removes one name: a folder (empty by now) or a reparse point to a folder
// with RemoveDirectoryW, anything else with DeleteFileW (read-only cleared).
bool remove_one(const std::wstring& path, DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return RemoveDirectoryW(path.c_str()) != 0;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    return DeleteFileW(path.c_str()) != 0;
}

}  // namespace

Folder open_folder(const fs::path& path) {
    const std::wstring full = system_path(path);
    if (full.empty()) return Folder();
    // The destination itself is the caller's choice: a junction there is
    // followed, so it is opened without the no-follow flag.
    HANDLE handle =
        CreateFileW(full.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                    kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Folder();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(handle);
        return Folder();
    }
    auto state = std::make_unique<Folder::State>();
    state->handles.push_back(handle);
    state->path = full;
    return Folder(std::move(state));
}

Folder open_below(const Folder& root, std::string_view relative, std::vector<std::string>* made,
                  bool* link_in_the_way) {
    if (relative.empty()) return reopen(root);
    auto state = std::make_unique<Folder::State>();
    std::wstring path = root.state().path;
    HANDLE parent = root.state().handles.back();
    size_t start = 0;
    while (start < relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        const std::wstring part = wide_of(relative.substr(start, end - start));
        if (part.empty()) return Folder();
        path += L"\\" + part;
        Opened opened = open_one(path, kShareNoDelete, *state, parent);
        if (opened == Opened::missing && made) {
            if (CreateDirectoryW(path.c_str(), nullptr)) {
                made->emplace_back(relative.substr(0, end));
            } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
                return Folder();
            }
            opened = open_one(path, kShareNoDelete, *state, parent);
        }
        if (opened != Opened::folder) {
            if (link_in_the_way && opened == Opened::reparse_point) *link_in_the_way = true;
            return Folder();
        }
        parent = state->handles.back();
        start = end + 1;
    }
    return Folder(std::move(state));
}

std::pair<std::string, Folder> make_unique_folder(const Folder& parent, const std::string& prefix) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = prefix + std::to_string(GetCurrentProcessId()) + "." +
                                 std::to_string(counter.fetch_add(1));
        const std::wstring path = child(parent, name);
        if (CreateDirectoryW(path.c_str(), nullptr)) {
            auto state = std::make_unique<Folder::State>();
            if (open_one(path, kShareNoDelete, *state) != Opened::folder) return {};
            return {name, Folder(std::move(state))};
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    return {};
}

Item look(const Folder& folder, const std::string& name) {
    return item_of(folder, child(folder, name));
}

bool rename_no_replace(const Folder& from_folder, const std::string& from, const Folder& to_folder,
                       const std::string& to) {
    return MoveFileExW(child(from_folder, from).c_str(), child(to_folder, to).c_str(), 0) != 0;
}

bool rename_replacing(const Folder& from_folder, const std::string& from, const Folder& to_folder,
                      const std::string& to) {
    // A reparse point at the target is replaced itself; a folder never is.
    return MoveFileExW(child(from_folder, from).c_str(), child(to_folder, to).c_str(),
                       MOVEFILE_REPLACE_EXISTING) != 0;
}

bool remove_file(const Folder& folder, const std::string& name) {
    return DeleteFileW(child(folder, name).c_str()) != 0;
}

bool remove_empty_folder(const Folder& folder, const std::string& name) {
    return RemoveDirectoryW(child(folder, name).c_str()) != 0;
}

struct NewFile::State {
    explicit State(HANDLE file_handle) : handle(file_handle) {}
    ~State() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    HANDLE handle;
};

NewFile::NewFile(const Folder& folder, const std::string& name) {
    HANDLE handle = CreateFileW(child(folder, name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) state_ = std::make_unique<State>(handle);
}

NewFile::~NewFile() = default;

bool NewFile::write(const char* data, std::size_t size) {
    if (!state_) return false;
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(state_->handle, data, chunk, &written, nullptr) || written == 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

bool NewFile::finish(bool executable) {
    (void)executable;  // any file may run on Windows: its name decides
    if (!state_) return false;
    const HANDLE handle = state_->handle;
    state_->handle = INVALID_HANDLE_VALUE;
    state_.reset();
    const bool flushed = FlushFileBuffers(handle) != 0;
    return CloseHandle(handle) != 0 && flushed;
}

bool fits_on_disk(const Folder& folder, std::uint64_t bytes) {
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW((folder.state().path + L"\\").c_str(), &available, nullptr, nullptr))
        return false;
    return bytes <= available.QuadPart;
}

bool remove_tree(const fs::path& path) {
    const std::wstring full = system_path(path);
    if (full.empty()) return false;
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return missing_error(GetLastError());
    bool removed = true;
    auto remove = [&removed](const std::wstring& item, DWORD item_attributes) {
        if (!remove_one(item, item_attributes)) removed = false;
    };
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        walk(full, 0, remove);
    return remove_one(full, attributes) && removed;
}

std::vector<fs::path> files_below(const fs::path& path) {
    std::vector<fs::path> files;
    const std::wstring full = system_path(path);
    if (full.empty()) return files;
    auto collect = [&files](const std::wstring& item, DWORD attributes) {
        if (!(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            files.emplace_back(item);
    };
    walk(full, 0, collect);
    return files;
}

unzFile open_archive(const fs::path& path) {
    const std::wstring full = system_path(path);
    if (full.empty()) return nullptr;
    // unzOpen64 would take the name as ANSI text.
    zlib_filefunc64_def functions{};
    fill_win32_filefunc64W(&functions);
    return unzOpen2_64(full.c_str(), &functions);
}

bool links_replaced_themselves() {
    return false;
}

std::string case_key(std::string_view utf8_name) {
    const std::wstring wide = wide_of(utf8_name);
    if (wide.empty()) return std::string(utf8_name);
    // The file system's own folding is close to the invariant upper case.
    std::wstring upper(wide.size() * 2 + 1, L'\0');
    const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(),
                                     static_cast<int>(wide.size()), upper.data(),
                                     static_cast<int>(upper.size()), nullptr, nullptr, 0);
    if (length <= 0) return std::string(utf8_name);
    upper.resize(static_cast<size_t>(length));
    return utf8_of(upper);
}

}  // namespace velmora::unpack_files
