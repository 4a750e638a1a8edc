#include "update/safe_unpack.h"

#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <fstream>
#include <memory>
#include <system_error>

#include "data/program_text.h"

namespace velmora {
namespace {

constexpr unsigned long kUnixHost = 3;
constexpr uLong kUtf8NamesFlag = 1u << 11;

struct ArchiveCloser {
    void operator()(void* file) const { unzClose(file); }
};

struct Entry {
    std::string stored;  // the name as the archive holds it
    std::string text;    // program text, for the label
    std::string utf8;    // file-system name
    bool directory = false;
    bool symlink = false;
    unsigned mode = 0;  // permission bits when the archive stores them
};

bool read_entry(unzFile archive, Entry& entry) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    entry.stored.assign(info.size_filename, '\0');
    if (unzGetCurrentFileInfo64(archive, &info, entry.stored.data(), entry.stored.size() + 1,
                                nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    entry.stored.resize(info.size_filename);
    if (info.flag & kUtf8NamesFlag) {
        entry.utf8 = entry.stored;
        entry.text = gbk_from_utf8(entry.stored);
    } else {
        // Archives made on Chinese Windows store names in the ANSI code page.
        entry.text = entry.stored;
        entry.utf8 = utf8_from_gbk(entry.stored);
    }
    entry.directory = !entry.stored.empty() && entry.stored.back() == '/';
    if ((info.version >> 8) == kUnixHost) {
        const unsigned unix_mode = static_cast<unsigned>(info.external_fa >> 16);
        entry.symlink = (unix_mode & S_IFMT) == S_IFLNK;
        entry.mode = unix_mode & 0777;
    }
    return true;
}

bool copy_entry(unzFile archive, const std::filesystem::path& target) {
    if (unzOpenCurrentFile(archive) != UNZ_OK) return false;
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    char buffer[1 << 16];
    int got = 0;
    bool written = static_cast<bool>(out);
    while (written && (got = unzReadCurrentFile(archive, buffer, sizeof buffer)) > 0)
        written = static_cast<bool>(out.write(buffer, got));
    // A CRC mismatch shows as UNZ_CRCERROR on close.
    const bool closed = unzCloseCurrentFile(archive) == UNZ_OK;
    out.close();
    return written && got == 0 && closed && out;
}

void remove_quietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// Moves staged files into the destination all or nothing: a file already
// there is first moved aside into `aside`, and when any move fails every
// file moved so far goes back and every folder made for them is removed.
class AllOrNothingMove {
  public:
    explicit AllOrNothingMove(std::filesystem::path aside) : aside_(std::move(aside)) {}

    bool move(const std::filesystem::path& from, const std::filesystem::path& target,
              const std::string& relative) {
        if (!make_parents(target.parent_path())) return false;
        std::error_code error;
        const auto status = std::filesystem::symlink_status(target, error);
        Moved moved{target, {}};
        if (std::filesystem::exists(status)) {
            // A folder where a file should go is the user's: never replaced.
            if (std::filesystem::is_directory(status)) return false;
            moved.replaced = aside_ / relative;
            std::filesystem::create_directories(moved.replaced.parent_path(), error);
            if (error) return false;
            std::filesystem::rename(target, moved.replaced, error);
            if (error) return false;
        }
        std::filesystem::rename(from, target, error);
        if (error) {
            if (!moved.replaced.empty()) std::filesystem::rename(moved.replaced, target, error);
            return false;
        }
        moved_.push_back(std::move(moved));
        return true;
    }

    // False when an earlier file could not go back (it stays aside then).
    bool undo() {
        std::error_code error;
        bool restored = true;
        for (auto item = moved_.rbegin(); item != moved_.rend(); ++item) {
            if (item->replaced.empty()) {
                std::filesystem::remove(item->target, error);
            } else {
                std::filesystem::rename(item->replaced, item->target, error);
                if (error) restored = false;
            }
        }
        std::error_code ignored;
        moved_.clear();
        for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder)
            std::filesystem::remove(*folder, ignored);  // only when empty
        made_.clear();
        return restored;
    }

  private:
    struct Moved {
        std::filesystem::path target;
        std::filesystem::path replaced;  // where the earlier file waits; empty: none
    };

    bool make_parents(const std::filesystem::path& folder) {
        std::error_code error;
        if (std::filesystem::is_directory(folder, error)) return true;
        if (!make_parents(folder.parent_path())) return false;
        std::filesystem::create_directory(folder, error);
        if (error) return false;
        made_.push_back(folder);
        return true;
    }

    std::filesystem::path aside_;
    std::vector<Moved> moved_;
    std::vector<std::filesystem::path> made_;
};

}  // namespace

bool safe_entry_name(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    if (name.find('\\') != std::string_view::npos || name.find(':') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part == "..") return false;
        start = end + 1;
    }
    return true;
}

UnpackReport unpack_archive(const std::filesystem::path& archive_path,
                            const std::filesystem::path& destination,
                            const UnpackProgress& progress) {
    UnpackReport report;
    std::unique_ptr<void, ArchiveCloser> archive(unzOpen64(archive_path.c_str()));
    if (!archive) return report;
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(archive.get(), &global) != UNZ_OK) return report;
    const std::filesystem::path staging =
        destination / (".velmora-unpack." + std::to_string(::getpid()));
    remove_quietly(staging);
    std::error_code error;
    std::filesystem::create_directories(staging, error);
    if (error) return report;

    struct Staged {
        std::string utf8;
        unsigned mode;
    };
    std::vector<Staged> staged;
    const std::uint64_t count = global.number_entry;
    bool sound = true;
    int status = unzGoToFirstFile(archive.get());
    for (std::uint64_t index = 0; sound && status == UNZ_OK && index < count; ++index) {
        Entry entry;
        if (!read_entry(archive.get(), entry)) {
            sound = false;
            break;
        }
        if (progress) progress(static_cast<int>(index * 100 / count), entry.text, {});
        if (entry.symlink || !safe_entry_name(entry.stored) || !safe_entry_name(entry.utf8)) {
            report.skipped.push_back(entry.text);
        } else if (entry.directory) {
            std::filesystem::create_directories(staging / entry.utf8, error);
            sound = !error;
        } else {
            const std::filesystem::path target = staging / entry.utf8;
            std::filesystem::create_directories(target.parent_path(), error);
            sound = !error && copy_entry(archive.get(), target);
            if (sound && entry.mode != 0) ::chmod(target.c_str(), entry.mode);
            if (sound) staged.push_back({entry.utf8, entry.mode});
        }
        status = unzGoToNextFile(archive.get());
    }
    if (sound && status != UNZ_OK && status != UNZ_END_OF_LIST_OF_FILE) sound = false;
    const std::filesystem::path aside =
        destination / (".velmora-replaced." + std::to_string(::getpid()));
    bool keep_aside = false;
    if (sound) {
        // Every file is whole in the staging folder; now each replaces its
        // old copy by a rename, all of them or none.
        remove_quietly(aside);
        AllOrNothingMove mover(aside);
        for (const Staged& file : staged) {
            if (!mover.move(staging / file.utf8, destination / file.utf8, file.utf8)) {
                sound = false;
                break;
            }
            report.written.push_back(file.utf8);
        }
        if (!sound) {
            // Files that could not go back are kept aside rather than lost.
            if (!mover.undo()) keep_aside = true;
            report.written.clear();
        }
    }
    if (!keep_aside) remove_quietly(aside);
    remove_quietly(staging);
    report.complete = sound;
    if (progress && sound) {
        std::string skipped;
        for (const std::string& name : report.skipped) {
            if (!skipped.empty()) skipped += VELMORA_GBK("，");
            skipped += name;
        }
        progress(100, {}, skipped);
    }
    return report;
}

}  // namespace velmora
