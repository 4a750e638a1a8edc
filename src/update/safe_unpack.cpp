#include "update/safe_unpack.h"

#include <unzip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>
#include <system_error>

#include "data/program_text.h"
#include "platform/program_file.h"
#include "update/unpack_files.h"

namespace velmora {
namespace {

namespace files = unpack_files;
using files::Folder;

constexpr unsigned long kUnixHost = 3;
constexpr unsigned kUnixFileType = 0170000;
constexpr unsigned kUnixLink = 0120000;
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
    bool executable = false;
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
    if ((info.version >> 8) == kUnixHost) {
        const unsigned unix_mode = static_cast<unsigned>(info.external_fa >> 16);
        link = (unix_mode & kUnixFileType) == kUnixLink;
        // Only the execute bit counts: no set-id bits, never writable by others.
        entry.executable = (unix_mode & 0111) != 0;
    }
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

// Names an archive has claimed so far (as the file system tells names
// apart: on Windows regardless of case): the first entry naming a file
// wins, and no later entry may turn it into a folder or name it again.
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
            !claimed.claim(files::case_key(entry.name), entry.plan == Plan::folder))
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

// Inflates the current entry into `staged` inside the staging folder,
// counting the bytes as they come: never more than the entry declared, the
// ratio allows or the total cap leaves.
UnpackFailure stage_entry(unzFile archive, const Entry& entry, const Folder& staging,
                          const std::string& staged, std::uint64_t archive_size,
                          const UnpackLimits& limits, std::vector<char>& buffer,
                          std::uint64_t& total) {
    if (unzOpenCurrentFile(archive) != UNZ_OK) return UnpackFailure::unreadable;
    files::NewFile out(staging, staged);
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
        } else if (!out.write(buffer.data(), static_cast<size_t>(got))) {
            failure = UnpackFailure::not_writable;
        }
    }
    // A CRC mismatch shows on close; a short entry only in the count.
    const bool closed = unzCloseCurrentFile(archive) == UNZ_OK;
    if (failure != UnpackFailure::none) return failure;
    if (got < 0 || !closed || actual != entry.size) return UnpackFailure::unreadable;
    if (!out.finish(entry.executable)) return UnpackFailure::not_writable;
    return UnpackFailure::none;
}

// Moves staged files into the destination all or nothing: a file already
// there is first moved aside (never over an earlier aside copy), and when
// any move fails every file moved so far goes back and every folder made
// for them is removed. Folders are walked without following links.
class AllOrNothingMove {
  public:
    enum class Result { moved, link_in_the_way, failed };

    AllOrNothingMove(const Folder& destination, const Folder& staging)
        : destination_(destination), staging_(staging) {}

    Result move(const std::string& staged, const std::string& name) {
        const auto [folder, leaf_view] = split_last(name);
        const std::string leaf(leaf_view);
        bool link = false;
        const Folder parent = files::open_below(destination_, folder, &made_, &link);
        if (!parent) return link ? Result::link_in_the_way : Result::failed;
        const files::Item fresh = files::look(staging_, staged);
        if (fresh.kind != files::Kind::file) return Result::failed;
        const files::Item old = files::look(parent, leaf);
        if (old.kind == files::Kind::unknown) return Result::failed;
        if (old.kind == files::Kind::link && !files::links_replaced_themselves())
            return Result::link_in_the_way;
        const bool replaces = old.kind != files::Kind::missing;
        Folder aside_parent;
        if (replaces) {
            // A folder where a file should go is the user's: never replaced.
            if (old.kind == files::Kind::folder || !ensure_aside()) return Result::failed;
            aside_parent = files::open_below(aside_, folder, &aside_made_);
            if (!aside_parent || !files::rename_no_replace(parent, leaf, aside_parent, leaf))
                return Result::failed;
            if (!files::look(aside_parent, leaf).same_file(old)) {
                files::rename_no_replace(aside_parent, leaf, parent, leaf);
                return Result::failed;
            }
        }
        if (!files::rename_replacing(staging_, staged, parent, leaf)) {
            if (replaces) files::rename_no_replace(aside_parent, leaf, parent, leaf);
            return Result::failed;
        }
        moved_.push_back({std::string(folder), leaf, replaces, fresh});
        return Result::moved;
    }

    // False when an earlier file could not go back (it stays aside then).
    bool undo() {
        bool restored = true;
        for (auto item = moved_.rbegin(); item != moved_.rend(); ++item) {
            const Folder parent = files::open_below(destination_, item->folder, nullptr);
            if (item->replaced) {
                const Folder aside_parent = files::open_below(aside_, item->folder, nullptr);
                if (!parent || !aside_parent ||
                    !files::rename_replacing(aside_parent, item->leaf, parent, item->leaf))
                    restored = false;
            } else if (parent && files::look(parent, item->leaf).same_file(item->fresh)) {
                files::remove_file(parent, item->leaf);
            }
        }
        moved_.clear();
        for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder) {
            const auto [above, leaf] = split_last(*folder);
            const Folder parent = files::open_below(destination_, above, nullptr);
            if (parent) files::remove_empty_folder(parent, std::string(leaf));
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
        files::Item fresh;  // the new file, so a roll-back removes only it
    };

    bool ensure_aside() {
        if (aside_) return true;
        auto [name, folder] = files::make_unique_folder(destination_, ".velmora-replaced.");
        aside_name_ = std::move(name);
        aside_ = std::move(folder);
        return static_cast<bool>(aside_);
    }

    const Folder& destination_;
    const Folder& staging_;
    Folder aside_;
    std::string aside_name_;
    std::vector<Moved> moved_;
    std::vector<std::string> made_;
    std::vector<std::string> aside_made_;
};

// Removes the aside folder of an update that went through. What cannot be
// removed (on Windows the running program, which may be renamed but not
// deleted) is moved beside it under a name a later start removes once this
// process has ended.
void remove_replaced(const std::filesystem::path& destination, const std::string& aside_name) {
    const std::filesystem::path aside = destination / aside_name;
    if (files::remove_tree(aside)) return;
    unsigned number = 0;
    for (const std::filesystem::path& left : files::files_below(aside)) {
        std::error_code error;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::filesystem::path target =
                destination / (std::string(kSetAsidePrefix) + std::to_string(current_process_id()) +
                               "." + std::to_string(number++));
            if (std::filesystem::exists(std::filesystem::symlink_status(target, error))) continue;
            std::filesystem::rename(left, target, error);
            break;
        }
    }
    files::remove_tree(aside);
}

// The characters Windows keeps for itself (":" makes drive-relative names
// and alternate data streams, "?" and "*" are wildcards).
constexpr char kWindowsReserved[] = ":<>\"|?*";
constexpr size_t npos = std::string_view::npos;

// Whether `part` is a device name of Windows ("CON", "nul.txt", "COM1 .log"):
// Windows opens the device instead of a file, whatever the extension.
bool device_name(std::string_view part) {
    std::string_view base = part.substr(0, part.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    std::string upper(base);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (upper == device) return true;
    if (upper.size() < 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0))
        return false;
    const std::string_view number = std::string_view(upper).substr(3);
    // Digits, and the superscript digits 1 to 3 (in UTF-8) Windows also takes.
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
}

// One part of a name, as Windows would take it: ".." leaves the folder, a
// trailing dot or space is dropped there (so "a." would write "a"), device
// names open devices. They are refused on every system: the same package
// goes to Windows users, and none of ours holds such a name.
bool windows_safe_part(std::string_view part) {
    if (part == "..") return false;
    if (part.empty() || part == ".") return true;
    if (part.back() == '.' || part.back() == ' ') return false;
    return !device_name(part);
}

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
        if (c == '\\' || c == '\0' || std::string_view(kWindowsReserved).find(c) != npos)
            return false;
        if (c == '/') {
            if (!windows_safe_part(name.substr(part_start, i - part_start))) return false;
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
    std::unique_ptr<void, ArchiveCloser> archive(files::open_archive(archive_path));
    if (error || !archive) return fail(UnpackFailure::unreadable);

    std::vector<Entry> entries;
    std::uint64_t declared_total = 0;
    if (const UnpackFailure failure =
            plan_entries(archive.get(), archive_size, limits, entries, declared_total);
        failure != UnpackFailure::none)
        return fail(failure);
    const std::string program_file =
        normalized_entry_name(options.program_file.lexically_normal().generic_string());
    const Folder target = files::open_folder(destination);
    if (!target) return fail(UnpackFailure::not_writable);
    if (!files::fits_on_disk(target, saturating_add(declared_total, limits.free_space_margin)))
        return fail(UnpackFailure::no_space);
    auto [staging_name, staging] = files::make_unique_folder(target, ".velmora-unpack.");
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
            if (files::case_key(entry.name) == files::case_key(program_file))
                entry.executable = true;
            failure = stage_entry(archive.get(), entry, staging, std::to_string(index),
                                  archive_size, limits, buffer, total);
            if (failure != UnpackFailure::none) break;
        }
        status = unzGoToNextFile(archive.get());
    }

    std::string aside_name;
    if (failure == UnpackFailure::none) {
        // Every file is whole in the staging folder; now each replaces its
        // old copy by a rename, all of them or none.
        AllOrNothingMove mover(target, staging);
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
    if (!aside_name.empty() && report.kept_aside.empty()) {
        if (failure == UnpackFailure::none) {
            remove_replaced(destination, aside_name);
        } else {
            files::remove_tree(destination / aside_name);  // empty again after the roll-back
        }
    }
    staging = Folder();
    files::remove_tree(staging_path);
    if (failure != UnpackFailure::none) return fail(failure);
    report.complete = true;
    if (progress) progress(100, {}, joined_skipped(report.skipped));
    return report;
}

}  // namespace velmora
