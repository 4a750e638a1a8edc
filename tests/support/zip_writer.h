// Zip archives built at test time for the update paths, hostile names and
// symbolic links included.
#pragma once

#include <zip.h>

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::testing {

struct ZipEntry {
    std::string name;
    std::string content;
    unsigned unix_mode = 0100644;  // S_IFLNK | 0777 makes a symbolic link
};

// Writes a zip of `entries` (names stored as given, made on Unix so the
// modes count); false on failure.
inline bool write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    bool ok = true;
    for (const ZipEntry& entry : entries) {
        zip_fileinfo info{};
        info.external_fa = static_cast<uLong>(entry.unix_mode) << 16;
        ok = ok && zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0,
                                           nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0,
                                           -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                                           0, (3 << 8) | 20, 0, 0) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, entry.content.data(),
                                       static_cast<unsigned>(entry.content.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

}  // namespace velmora::testing
