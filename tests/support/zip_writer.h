// Zip archives built at test time for the update paths, hostile ones
// included: escaping and raw-byte names, symbolic links, entries made on
// Windows (no Unix mode), lying sizes and many central entries sharing one
// local entry.
#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

struct ZipEntry {
    ZipEntry(std::string entry_name, std::string entry_content = {},
             unsigned entry_unix_mode = 0100644)
        : name(std::move(entry_name)),
          content(std::move(entry_content)),
          unix_mode(entry_unix_mode) {}
    // Made by a Windows tool: MS-DOS host, no Unix mode at all.
    ZipEntry from_windows() const {
        ZipEntry entry = *this;
        entry.made_on_windows = true;
        return entry;
    }
    // Flagged as a UTF-8 name (otherwise readers take it for GBK).
    ZipEntry with_utf8_name() const {
        ZipEntry entry = *this;
        entry.utf8_name = true;
        return entry;
    }
    // States `size` as the uncompressed size instead of the real one (the
    // content is then stored as it is, with its real CRC).
    ZipEntry declaring(std::uint64_t size) const {
        ZipEntry entry = *this;
        entry.declared_size = size;
        return entry;
    }

    std::string name;  // stored byte for byte; a trailing "/" makes a folder
    std::string content;
    unsigned unix_mode;  // S_IFLNK | 0777 makes a symbolic link
    bool made_on_windows = false;
    bool utf8_name = false;
    std::optional<std::uint64_t> declared_size;
};

namespace zip_detail {
inline uLong crc32_of(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}
inline std::uint32_t get(const std::string& bytes, size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return value;
}
inline void put(std::string& bytes, size_t at, int width, std::uint32_t value) {
    for (int i = 0; i < width; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
}  // namespace zip_detail

// Writes a zip of `entries`; false on failure.
inline bool write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
    // minizip takes a narrow name: the ANSI code page on Windows, which holds
    // the test folders' plain names.
    const std::string name = path.string();
    zipFile zip = zipOpen64(name.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    bool ok = true;
    for (const ZipEntry& entry : entries) {
        zip_fileinfo info{};
        const bool raw = entry.declared_size.has_value();
        info.external_fa = entry.made_on_windows ? 0x20 /* archive bit */
                                                 : static_cast<uLong>(entry.unix_mode) << 16;
        const uLong made_by = entry.made_on_windows ? 20 : (3 << 8) | 20;
        const uLong flags = entry.utf8_name ? 1u << 11 : 0;
        const int zip64 = raw && *entry.declared_size >= 0xFFFFFFFFu ? 1 : 0;
        ok = ok &&
             zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0,
                                     nullptr, raw ? 0 : Z_DEFLATED, raw ? 0 : Z_DEFAULT_COMPRESSION,
                                     raw ? 1 : 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                     nullptr, 0, made_by, flags, zip64) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, entry.content.data(),
                                       static_cast<unsigned>(entry.content.size())) == ZIP_OK;
        if (raw) {
            ok = ok && zipCloseFileInZipRaw64(zip, *entry.declared_size,
                                              zip_detail::crc32_of(entry.content)) == ZIP_OK;
        } else {
            ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
        }
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// Rewrites the central directory of the zip at `path` (one written by
// write_zip, without zip64) so that it lists `names`, every one pointing at
// the archive's first local entry: one stored file, unpacked once per name.
// Each name must be as long as the first entry's (readers compare the
// lengths of the local and central names). False on failure.
inline bool point_names_at_first_entry(const std::filesystem::path& path,
                                       const std::vector<std::string>& names) {
    using zip_detail::get;
    using zip_detail::put;
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    if (bytes.size() < 22) return false;
    const size_t end = bytes.size() - 22;
    if (get(bytes, end, 4) != 0x06054b50) return false;
    const size_t central = get(bytes, end + 16, 4);
    if (central + 46 > end || get(bytes, central, 4) != 0x02014b50) return false;
    const size_t name_length = get(bytes, central + 28, 2);
    const size_t record_length =
        46 + name_length + get(bytes, central + 30, 2) + get(bytes, central + 32, 2);
    const std::string first = bytes.substr(central, record_length);
    std::string directory;
    for (const std::string& name : names) {
        if (name.size() != name_length) return false;
        std::string record = first;
        record.replace(46, name_length, name);
        directory += record;
    }
    std::string tail = bytes.substr(end);
    put(tail, 8, 2, static_cast<std::uint32_t>(names.size()));
    put(tail, 10, 2, static_cast<std::uint32_t>(names.size()));
    put(tail, 12, 4, static_cast<std::uint32_t>(directory.size()));
    bytes = bytes.substr(0, central) + directory + tail;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace velmora::testing
