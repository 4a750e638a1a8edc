#include "update/safe_unpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <unzip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>
#include <system_error>

#include "data/program_text.h"

namespace velmora {
namespace {

constexpr unsigned long kUnixHost = 3;
constexpr uLong kUtf8NamesFlag = 1u << 11;
// A skipped name goes into the label; a hostile one may be 64 KB long.
constexpr size_t kListedNameBytes = 200;
// Our packages hold a few files a folder or two deep; anything far beyond
// that is skipped rather than laid out.
constexpr size_t kMaxNameBytes = 1024;
constexpr size_t kMaxNameDepth = 32;
constexpr size_t kMaxPartBytes = 255;  // NAME_MAX of the common file systems

struct ArchiveCloser {
    void operator()(void* file) const { unzClose(file); }
};

// An open descriptor, closed when it goes.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now and says whether the close succeeded (a full disk may only
    // show here).
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

  private:
    int fd_ = -1;
};

bool valid_utf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        size_t length = 1;
        if (byte >= 0xF0 && byte <= 0xF4) {
            length = 4;
        } else if (byte >= 0xE0) {
            length = byte <= 0xEF ? 3 : 0;
        } else if (byte >= 0xC2) {
            length = 2;
        } else if (byte >= 0x80) {
            length = 0;
        }
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

bool has_control_byte(std::string_view name) {
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

// The name as the label may show it: control bytes as "?", cut short.
std::string listed_text(std::string_view text) {
    std::string shown;
    size_t i = 0;
    while (i < text.size() && i < kListedNameBytes) {
        const size_t length = gbk_char_length(text, i);
        for (size_t k = 0; k < length; ++k) {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            shown += byte < 0x20 || byte == 0x7F ? '?' : text[i + k];
        }
        i += length;
    }
    if (i < text.size()) shown += VELMORA_GBK("…");
    return shown;
}

// The folder part and the last part of a normalised name.
std::pair<std::string_view, std::string_view> split_last(std::string_view name) {
    const size_t slash = name.rfind('/');
    if (slash == std::string_view::npos) return {{}, name};
    return {name.substr(0, slash), name.substr(slash + 1)};
}

// Opens the folder `relative` ("a/b"; empty: `root` itself) below `root`
// without following symbolic links. With `made`, missing folders are created
// and their relative names recorded. `link_in_the_way` tells a symbolic link
// from any other failure.
Fd open_below(int root, std::string_view relative, std::vector<std::string>* made,
              bool* link_in_the_way = nullptr) {
    Fd current(::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    size_t start = 0;
    while (current && start < relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        const std::string part(relative.substr(start, end - start));
        constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = ::openat(current.get(), part.c_str(), kFlags);
        if (next < 0 && errno == ENOENT && made) {
            if (::mkdirat(current.get(), part.c_str(), 0755) == 0) {
                made->emplace_back(relative.substr(0, end));
            } else if (errno != EEXIST) {
                return Fd();
            }
            next = ::openat(current.get(), part.c_str(), kFlags);
        }
        if (next < 0) {
            struct stat status {};
            if (link_in_the_way &&
                ::fstatat(current.get(), part.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(status.st_mode))
                *link_in_the_way = true;
            return Fd();
        }
        current = Fd(next);
        start = end + 1;
    }
    return current;
}

// A new folder `prefix` + process id + "." + a per-process counter inside
// `parent`, so two runs (or two processes) never share one.
std::pair<std::string, Fd> make_unique_folder(int parent, const std::string& prefix) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name =
            prefix + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
        if (::mkdirat(parent, name.c_str(), 0700) == 0)
            return {name, Fd(::openat(parent, name.c_str(),
                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))};
        if (errno != EEXIST) break;
    }
    return {};
}

// rename that fails rather than replace an existing target.
bool rename_no_replace(int from_dir, const std::string& from, int to_dir, const std::string& to) {
    if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: our own private folder, checked first.
    struct stat status {};
    if (::fstatat(to_dir, to.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
        return false;
    return ::renameat(from_dir, from.c_str(), to_dir, to.c_str()) == 0;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void remove_folder(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);  // removes links, never follows them
}

// Whether a normalised name fits the file system and our packages: no part
// longer than a file name may be, not too long or deep as a whole (which
// also keeps the cost of checking its folders small).
bool plausible_path(std::string_view name) {
    if (name.size() > kMaxNameBytes) return false;
    size_t depth = 0;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        if (end - start > kMaxPartBytes || ++depth > kMaxNameDepth) return false;
        start = end + 1;
    }
    return true;
}

enum class Plan { skip, list, folder, file };

struct Entry {
    std::string text;  // program text, for the label
    std::string name;  // normalised file-system name (UTF-8)
    Plan plan = Plan::list;
    unsigned mode = 0644;
    std::uint64_t compressed = 0;
    std::uint64_t size = 0;  // as the archive declares it
};

// Reads the current entry's header and decides what becomes of it.
bool read_entry(unzFile archive, Entry& entry) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    std::string stored(info.size_filename, '\0');
    if (unzGetCurrentFileInfo64(archive, &info, stored.data(), stored.size() + 1, nullptr, 0,
                                nullptr, 0) != UNZ_OK)
        return false;
    stored.resize(info.size_filename);
    entry.compressed = info.compressed_size;
    entry.size = info.uncompressed_size;
    const bool utf8 = (info.flag & kUtf8NamesFlag) != 0;
    std::string file_name;
    if (utf8) {
        file_name = stored;
        entry.text = gbk_from_utf8(stored);
        if (!valid_utf8(stored)) {
            // Shown byte for byte, but never used as a file name.
            entry.text.clear();
            for (const char c : stored)
                entry.text += static_cast<unsigned char>(c) < 0x80 ? c : '?';
            return true;
        }
    } else {
        // Archives made on Chinese Windows store names in the ANSI code page.
        entry.text = stored;
        file_name = utf8_from_gbk(stored);
    }
    bool link = false;
    unsigned stored_mode = 0;
    if ((info.version >> 8) == kUnixHost) {
        const unsigned unix_mode = static_cast<unsigned>(info.external_fa >> 16);
        link = (unix_mode & S_IFMT) == S_IFLNK;
        stored_mode = unix_mode & 0777;
    }
    // Only the execute bit counts: no set-id bits, never writable by others.
    entry.mode = (stored_mode & 0111) != 0 ? 0755 : 0644;
    if (link || has_control_byte(stored) || !safe_entry_name(stored, utf8) ||
        !safe_entry_name(file_name, true))
        return true;  // listed
    entry.name = normalized_entry_name(file_name);
    if (!plausible_path(entry.name)) {
        entry.name.clear();
        return true;  // listed
    }
    const bool folder = stored.back() == '/';
    if (entry.name.empty()) {
        entry.plan = folder ? Plan::skip : Plan::list;
    } else {
        entry.plan = folder ? Plan::folder : Plan::file;
    }
    return true;
}

// Names an archive has claimed so far: the first entry naming a file wins,
// and no later entry may turn it into a folder or name it again.
class ClaimedNames {
  public:
    bool claim(const std::string& name, bool folder) {
        if (files_.count(name) || (!folder && folders_.count(name))) return false;
        for (size_t slash = name.find('/'); slash != std::string::npos;
             slash = name.find('/', slash + 1))
            if (files_.count(name.substr(0, slash))) return false;
        for (size_t slash = name.find('/'); slash != std::string::npos;
             slash = name.find('/', slash + 1))
            folders_.insert(name.substr(0, slash));
        (folder ? folders_ : files_).insert(name);
        return true;
    }

  private:
    std::set<std::string> files_;
    std::set<std::string> folders_;
};

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Whether `size` bytes out of `compressed` expand beyond the ratio. A stated
// compressed size beyond the archive itself is a lie and counts as the
// archive's size.
bool over_ratio(std::uint64_t size, std::uint64_t compressed, std::uint64_t archive_size,
                const UnpackLimits& limits) {
    if (size <= limits.ratio_free_bytes) return false;
    const std::uint64_t base = std::max<std::uint64_t>(1, std::min(compressed, archive_size));
    if (limits.max_entry_ratio != 0 && base > UINT64_MAX / limits.max_entry_ratio) return false;
    return size > base * limits.max_entry_ratio;
}

// Reads every central entry once: names decided, caps checked on the
// declared sizes, nothing written.
UnpackFailure plan_entries(unzFile archive, std::uint64_t archive_size, const UnpackLimits& limits,
                           std::vector<Entry>& entries, std::uint64_t& declared_total) {
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(archive, &global) != UNZ_OK) return UnpackFailure::unreadable;
    if (global.number_entry > limits.max_entries) return UnpackFailure::too_large;
    ClaimedNames claimed;
    declared_total = 0;
    int status = unzGoToFirstFile(archive);
    while (status == UNZ_OK) {
        if (entries.size() >= limits.max_entries) return UnpackFailure::too_large;
        Entry entry;
        if (!read_entry(archive, entry)) return UnpackFailure::unreadable;
        entry.text = listed_text(entry.text);  // only this form is ever shown
        if ((entry.plan == Plan::file || entry.plan == Plan::folder) &&
            !claimed.claim(entry.name, entry.plan == Plan::folder))
            entry.plan = Plan::list;
        if (entry.plan == Plan::file) {
            if (over_ratio(entry.size, entry.compressed, archive_size, limits))
                return UnpackFailure::too_large;
            declared_total = saturating_add(declared_total, entry.size);
            if (declared_total > limits.max_total_bytes) return UnpackFailure::too_large;
        }
        entries.push_back(std::move(entry));
        status = unzGoToNextFile(archive);
    }
    return status == UNZ_END_OF_LIST_OF_FILE ? UnpackFailure::none : UnpackFailure::unreadable;
}

// Whether the file system of the folder `folder` has `bytes` free for us.
bool fits_on_disk(int folder, std::uint64_t bytes) {
    struct statvfs disk {};
    if (::fstatvfs(folder, &disk) != 0) return false;
    const std::uint64_t unit = disk.f_frsize ? disk.f_frsize : disk.f_bsize;
    const std::uint64_t blocks = disk.f_bavail;
    const std::uint64_t free_bytes =
        unit != 0 && blocks > UINT64_MAX / unit ? UINT64_MAX : blocks * unit;
    return bytes <= free_bytes;
}

bool write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

// Inflates the current entry into `staged` inside the staging folder,
// counting the bytes as they come: never more than the entry declared, the
// ratio allows or the total cap leaves.
UnpackFailure stage_entry(unzFile archive, const Entry& entry, int staging,
                          const std::string& staged, std::uint64_t archive_size,
                          const UnpackLimits& limits, std::vector<char>& buffer,
                          std::uint64_t& total) {
    if (unzOpenCurrentFile(archive) != UNZ_OK) return UnpackFailure::unreadable;
    Fd out(::openat(staging, staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0600));
    UnpackFailure failure = out ? UnpackFailure::none : UnpackFailure::not_writable;
    std::uint64_t actual = 0;
    int got = 0;
    while (failure == UnpackFailure::none &&
           (got = unzReadCurrentFile(archive, buffer.data(),
                                     static_cast<unsigned>(buffer.size()))) > 0) {
        actual += static_cast<unsigned>(got);
        total += static_cast<unsigned>(got);
        if (actual > entry.size) {
            failure = UnpackFailure::unreadable;
        } else if (total > limits.max_total_bytes ||
                   over_ratio(actual, entry.compressed, archive_size, limits)) {
            failure = UnpackFailure::too_large;
        } else if (!write_all(out.get(), buffer.data(), static_cast<size_t>(got))) {
            failure = UnpackFailure::not_writable;
        }
    }
    // A CRC mismatch shows on close; a short entry only in the count.
    const bool closed = unzCloseCurrentFile(archive) == UNZ_OK;
    if (failure != UnpackFailure::none) return failure;
    if (got < 0 || !closed || actual != entry.size) return UnpackFailure::unreadable;
    if (::fchmod(out.get(), entry.mode) != 0 || ::fsync(out.get()) != 0 || !out.close())
        return UnpackFailure::not_writable;
    return UnpackFailure::none;
}

// Moves staged files into the destination all or nothing: a file already
// there is first moved aside (never over an earlier aside copy), and when
// any move fails every file moved so far goes back and every folder made
// for them is removed. Folders are walked without following links.
class AllOrNothingMove {
  public:
    enum class Result { moved, link_in_the_way, failed };

    AllOrNothingMove(int destination, int staging) : destination_(destination), staging_(staging) {}

    Result move(const std::string& staged, const std::string& name) {
        const auto [folder, leaf_view] = split_last(name);
        const std::string leaf(leaf_view);
        bool link = false;
        Fd parent = open_below(destination_, folder, &made_, &link);
        if (!parent) return link ? Result::link_in_the_way : Result::failed;
        struct stat fresh {};
        if (::fstatat(staging_, staged.c_str(), &fresh, AT_SYMLINK_NOFOLLOW) != 0)
            return Result::failed;
        struct stat old {};
        const bool replaces = ::fstatat(parent.get(), leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
        if (!replaces && errno != ENOENT) return Result::failed;
        Fd aside_parent;
        if (replaces) {
            // A folder where a file should go is the user's: never replaced.
            if (S_ISDIR(old.st_mode) || !ensure_aside()) return Result::failed;
            aside_parent = open_below(aside_.get(), folder, &aside_made_);
            if (!aside_parent || !rename_no_replace(parent.get(), leaf, aside_parent.get(), leaf))
                return Result::failed;
            struct stat kept {};
            if (::fstatat(aside_parent.get(), leaf.c_str(), &kept, AT_SYMLINK_NOFOLLOW) != 0 ||
                !same_file(kept, old)) {
                ::renameat(aside_parent.get(), leaf.c_str(), parent.get(), leaf.c_str());
                return Result::failed;
            }
        }
        // rename replaces a link itself, never writes through it.
        if (::renameat(staging_, staged.c_str(), parent.get(), leaf.c_str()) != 0) {
            if (replaces) ::renameat(aside_parent.get(), leaf.c_str(), parent.get(), leaf.c_str());
            return Result::failed;
        }
        moved_.push_back({std::string(folder), leaf, replaces, fresh});
        return Result::moved;
    }

    // False when an earlier file could not go back (it stays aside then).
    bool undo() {
        bool restored = true;
        for (auto item = moved_.rbegin(); item != moved_.rend(); ++item) {
            Fd parent = open_below(destination_, item->folder, nullptr);
            if (item->replaced) {
                Fd aside_parent = open_below(aside_.get(), item->folder, nullptr);
                if (!parent || !aside_parent ||
                    ::renameat(aside_parent.get(), item->leaf.c_str(), parent.get(),
                               item->leaf.c_str()) != 0)
                    restored = false;
            } else if (parent) {
                struct stat now {};
                if (::fstatat(parent.get(), item->leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                    same_file(now, item->fresh))
                    ::unlinkat(parent.get(), item->leaf.c_str(), 0);
            }
        }
        moved_.clear();
        for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder) {
            const auto [above, leaf] = split_last(*folder);
            Fd parent = open_below(destination_, above, nullptr);
            if (parent) ::unlinkat(parent.get(), std::string(leaf).c_str(), AT_REMOVEDIR);
        }
        made_.clear();
        return restored;
    }

    // The aside folder's name inside the destination; empty when none was made.
    const std::string& aside_name() const { return aside_name_; }

  private:
    struct Moved {
        std::string folder;
        std::string leaf;
        bool replaced;
        struct stat fresh;  // the new file, so a roll-back removes only it
    };

    bool ensure_aside() {
        if (aside_) return true;
        auto [name, fd] = make_unique_folder(destination_, ".velmora-replaced.");
        aside_name_ = std::move(name);
        aside_ = std::move(fd);
        return static_cast<bool>(aside_);
    }

    int destination_;
    int staging_;
    Fd aside_;
    std::string aside_name_;
    std::vector<Moved> moved_;
    std::vector<std::string> made_;
    std::vector<std::string> aside_made_;
};

std::string joined_skipped(const std::vector<std::string>& skipped) {
    std::string text;
    for (const std::string& name : skipped) {
        if (!text.empty()) text += VELMORA_GBK("，");
        text += name;
    }
    return text;
}

}  // namespace

bool safe_entry_name(std::string_view name, bool utf8) {
    if (name.empty() || name.front() == '/') return false;
    size_t part_start = 0;
    for (size_t i = 0; i <= name.size();) {
        const char c = i < name.size() ? name[i] : '/';
        if (c == '\\' || c == ':' || c == '\0') return false;
        if (c == '/') {
            if (name.substr(part_start, i - part_start) == "..") return false;
            part_start = i + 1;
        }
        i += utf8 || i >= name.size() ? 1 : gbk_char_length(name, i);
    }
    return true;
}

std::string normalized_entry_name(std::string_view name) {
    std::string normal;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (!part.empty() && part != ".") {
            if (!normal.empty()) normal += '/';
            normal += part;
        }
        start = end + 1;
    }
    return normal;
}

UnpackReport unpack_archive(const std::filesystem::path& archive_path,
                            const std::filesystem::path& destination,
                            const UnpackProgress& progress, const UnpackOptions& options) {
    UnpackReport report;
    const UnpackLimits& limits = options.limits;
    auto fail = [&report](UnpackFailure failure) {
        report.failure = failure;
        report.written.clear();
        return report;
    };
    std::error_code error;
    const std::uint64_t archive_size = std::filesystem::file_size(archive_path, error);
    std::unique_ptr<void, ArchiveCloser> archive(unzOpen64(archive_path.c_str()));
    if (error || !archive) return fail(UnpackFailure::unreadable);

    std::vector<Entry> entries;
    std::uint64_t declared_total = 0;
    if (const UnpackFailure failure =
            plan_entries(archive.get(), archive_size, limits, entries, declared_total);
        failure != UnpackFailure::none)
        return fail(failure);
    const std::string program_file =
        normalized_entry_name(options.program_file.lexically_normal().generic_string());
    const Fd target(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!target) return fail(UnpackFailure::not_writable);
    if (!fits_on_disk(target.get(), saturating_add(declared_total, limits.free_space_margin)))
        return fail(UnpackFailure::no_space);
    auto [staging_name, staging] = make_unique_folder(target.get(), ".velmora-unpack.");
    if (!staging) return fail(UnpackFailure::not_writable);
    const std::filesystem::path staging_path = destination / staging_name;

    // Every file inflates into the staging folder under its entry number, so
    // no entry name is ever used there.
    UnpackFailure failure = UnpackFailure::none;
    std::uint64_t total = 0;
    std::vector<char> buffer(1 << 16);
    int status = unzGoToFirstFile(archive.get());
    for (size_t index = 0; index < entries.size(); ++index) {
        Entry& entry = entries[index];
        if (status != UNZ_OK) {
            failure = UnpackFailure::unreadable;
            break;
        }
        if (progress) progress(static_cast<int>(index * 100 / entries.size()), entry.text, {});
        if (entry.plan == Plan::list) report.skipped.push_back(entry.text);
        if (entry.plan == Plan::file) {
            if (entry.name == program_file) entry.mode = 0755;
            failure = stage_entry(archive.get(), entry, staging.get(), std::to_string(index),
                                  archive_size, limits, buffer, total);
            if (failure != UnpackFailure::none) break;
        }
        status = unzGoToNextFile(archive.get());
    }

    std::string aside_name;
    if (failure == UnpackFailure::none) {
        // Every file is whole in the staging folder; now each replaces its
        // old copy by a rename, all of them or none.
        AllOrNothingMove mover(target.get(), staging.get());
        for (size_t index = 0; index < entries.size() && failure == UnpackFailure::none; ++index) {
            const Entry& entry = entries[index];
            if (entry.plan != Plan::file) continue;
            switch (mover.move(std::to_string(index), entry.name)) {
                case AllOrNothingMove::Result::moved:
                    report.written.push_back(entry.name);
                    break;
                case AllOrNothingMove::Result::link_in_the_way:
                    // A link in the run folder is the user's doing: what the
                    // archive would put behind it is skipped, never written
                    // through it.
                    report.skipped.push_back(entry.text);
                    break;
                case AllOrNothingMove::Result::failed:
                    failure = UnpackFailure::not_writable;
                    break;
            }
        }
        aside_name = mover.aside_name();
        // Files that could not go back are kept aside rather than lost.
        if (failure != UnpackFailure::none && !mover.undo())
            report.kept_aside = destination / aside_name;
    }
    if (!aside_name.empty() && report.kept_aside.empty()) remove_folder(destination / aside_name);
    staging = Fd();
    remove_folder(staging_path);
    if (failure != UnpackFailure::none) return fail(failure);
    report.complete = true;
    if (progress) progress(100, {}, joined_skipped(report.skipped));
    return report;
}

}  // namespace velmora
