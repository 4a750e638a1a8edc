/*
 * POSIX side of the unpack file system: each Folder holds one directory descriptor, and every
 * other call resolves names relative to such a descriptor through the *at system calls, so a name
 * is looked up from an open folder and never from a path that could be changed under it.
 * open_folder opens the destination and follows links there; open_below then descends one part at
 * a time with O_NOFOLLOW, creating missing parts when asked. A NewFile is created exclusively and
 * must be finished, which sets its mode, syncs and closes it. Renames replace links themselves,
 * and names differ by case, so the last two functions return fixed answers.
 */
#include "update/unpack_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace velmora::unpack_files {

// An open descriptor, closed when it goes.
struct Folder::State {
    explicit State(int descriptor) : fd(descriptor) {}
    // Closes without checking, since folder_of builds a State only for a non-negative descriptor.
    ~State() { ::close(fd); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    int fd;
};

Folder::Folder() = default;
Folder::Folder(std::unique_ptr<State> state) : state_(std::move(state)) {}
Folder::~Folder() = default;
Folder::Folder(Folder&&) noexcept = default;
Folder& Folder::operator=(Folder&&) noexcept = default;

namespace {

// With O_NOFOLLOW a final part that is a symbolic link makes openat fail instead of opening what
// it leads to.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

Folder folder_of(int fd) {
    return fd < 0 ? Folder() : Folder(std::make_unique<Folder::State>(fd));
}

int fd_of(const Folder& folder) {
    // The folder must not be empty: state() dereferences it.
    return folder.state().fd;
}

}  // namespace

Folder open_folder(const std::filesystem::path& path) {
    // No O_NOFOLLOW here, so a link at the destination itself is followed.
    return folder_of(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

Folder open_below(const Folder& root, std::string_view relative, std::vector<std::string>* made,
                  bool* link_in_the_way) {
    // Reopening "." gives the result its own descriptor, so an empty `relative` returns an
    // independent copy of `root`.
    Folder current = folder_of(::openat(fd_of(root), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    size_t start = 0;
    while (current && start < relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        const std::string part(relative.substr(start, end - start));
        int next = ::openat(fd_of(current), part.c_str(), kFolderFlags);
        if (next < 0 && errno == ENOENT && made) {
            // EEXIST means the part appeared after the failed open; either way the part is opened
            // again without following links, so a link made meanwhile still fails.
            if (::mkdirat(fd_of(current), part.c_str(), 0755) == 0) {
                // Records the prefix up to this part: for "a/b/c" at part "b", "a/b".
                made->emplace_back(relative.substr(0, end));
            } else if (errno != EEXIST) {
                return Folder();
            }
            next = ::openat(fd_of(current), part.c_str(), kFolderFlags);
        }
        if (next < 0) {
            struct stat status {};
            // Only a link at the failing part sets the flag; any other failure leaves it as the
            // caller set it.
            if (link_in_the_way &&
                ::fstatat(fd_of(current), part.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(status.st_mode))
                *link_in_the_way = true;
            return Folder();
        }
        current = folder_of(next);
        start = end + 1;
    }
    return current;
}

std::pair<std::string, Folder> make_unique_folder(const Folder& parent, const std::string& prefix) {
    // The counter is shared by every call in the process; only EEXIST retries, up to 100 names,
    // and 0700 keeps the folder to this user.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name =
            prefix + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
        if (::mkdirat(fd_of(parent), name.c_str(), 0700) == 0)
            return {name, folder_of(::openat(fd_of(parent), name.c_str(), kFolderFlags))};
        if (errno != EEXIST) break;
    }
    return {};
}

Item look(const Folder& folder, const std::string& name) {
    struct stat status {};
    Item item;
    if (::fstatat(fd_of(folder), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        // A failure other than ENOENT gives unknown with device and file left at 0, which
        // same_file never matches.
        item.kind = errno == ENOENT ? Kind::missing : Kind::unknown;
        return item;
    }
    item.kind = S_ISLNK(status.st_mode)   ? Kind::link
                : S_ISDIR(status.st_mode) ? Kind::folder
                                          : Kind::file;
    item.device = static_cast<std::uint64_t>(status.st_dev);
    item.file = static_cast<std::uint64_t>(status.st_ino);
    return item;
}

bool rename_no_replace(const Folder& from_folder, const std::string& from, const Folder& to_folder,
                       const std::string& to) {
    const int from_fd = fd_of(from_folder);
    const int to_fd = fd_of(to_folder);
    if (::renameat2(from_fd, from.c_str(), to_fd, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Any other error, EEXIST when the target exists among them, is a plain failure.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: our own private folder, checked first.
    struct stat status {};
    // Something at the target, even a dangling link, or an error other than ENOENT refuses the
    // rename.
    if (::fstatat(to_fd, to.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
        return false;
    return ::renameat(from_fd, from.c_str(), to_fd, to.c_str()) == 0;
}

bool rename_replacing(const Folder& from_folder, const std::string& from, const Folder& to_folder,
                      const std::string& to) {
    // rename replaces a link itself, never writes through it.
    return ::renameat(fd_of(from_folder), from.c_str(), fd_of(to_folder), to.c_str()) == 0;
}

bool remove_file(const Folder& folder, const std::string& name) {
    return ::unlinkat(fd_of(folder), name.c_str(), 0) == 0;
}

bool remove_empty_folder(const Folder& folder, const std::string& name) {
    return ::unlinkat(fd_of(folder), name.c_str(), AT_REMOVEDIR) == 0;
}

struct NewFile::State {
    explicit State(int descriptor) : fd(descriptor) {}
    ~State() {
        if (fd >= 0) ::close(fd);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    int fd;
};

NewFile::NewFile(const Folder& folder, const std::string& name) {
    // O_EXCL with O_CREAT fails when any name is there, a dangling link included; 0600 holds until
    // finish sets the mode.
    const int fd = ::openat(fd_of(folder), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) state_ = std::make_unique<State>(fd);
}

NewFile::~NewFile() = default;

bool NewFile::write(const char* data, std::size_t size) {
    if (!state_) return false;
    while (size > 0) {
        const ssize_t put = ::write(state_->fd, data, size);
        if (put < 0 && errno == EINTR) continue;
        // A write of zero bytes is a failure, so a device that takes nothing cannot loop forever.
        if (put <= 0) return false;
        data += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

bool NewFile::finish(bool executable) {
    if (!state_) return false;
    const int fd = state_->fd;
    // Detaching the descriptor first keeps State's destructor from closing it, so close's own
    // result can be reported; the NewFile is empty afterwards.
    state_->fd = -1;
    state_.reset();
    // Only the execute bit counts: no set-id bits, never writable by others.
    const bool written = ::fchmod(fd, executable ? 0755 : 0644) == 0 && ::fsync(fd) == 0;
    return ::close(fd) == 0 && written;
}

bool fits_on_disk(const Folder& folder, std::uint64_t bytes) {
    struct statvfs disk {};
    if (::fstatvfs(fd_of(folder), &disk) != 0) return false;
    // f_bavail counts blocks free to unprivileged users in units of f_frsize, with f_bsize used
    // when that is zero.
    const std::uint64_t unit = disk.f_frsize ? disk.f_frsize : disk.f_bsize;
    const std::uint64_t blocks = disk.f_bavail;
    const std::uint64_t free_bytes =
        unit != 0 && blocks > UINT64_MAX / unit ? UINT64_MAX : blocks * unit;
    return bytes <= free_bytes;
}

bool remove_tree(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::remove_all(path, error);  // removes links, never follows them
    // A missing path counts as removed; symlink_status checks the name itself, so a dangling link
    // left behind is a failure.
    return !error && !std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

std::vector<std::filesystem::path> files_below(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator item(path, error), end;
         !error && item != end; item.increment(error))
        if (item->is_regular_file(error) && !item->is_symlink(error)) files.push_back(item->path());
    return files;
}

unzFile open_archive(const std::filesystem::path& path) {
    return unzOpen64(path.c_str());
}

bool links_replaced_themselves() {
    return true;
}

std::string case_key(std::string_view utf8_name) {
    return std::string(utf8_name);
}

}  // namespace velmora::unpack_files
