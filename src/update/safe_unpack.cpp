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
    if (sound) {
        // Every file is whole in the staging folder; now each replaces its
        // old copy by a rename.
        for (const Staged& file : staged) {
            const std::filesystem::path target = destination / file.utf8;
            std::filesystem::create_directories(target.parent_path(), error);
            if (!error) std::filesystem::rename(staging / file.utf8, target, error);
            if (error) {
                sound = false;
                continue;
            }
            report.written.push_back(file.utf8);
        }
    }
    remove_quietly(staging);
    report.complete = sound;
    if (progress) {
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
