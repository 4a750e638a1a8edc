/*
 * Writes a minimal compound file in this sector order after the header: the stream, one directory
 * sector, the FAT, then any DIFAT sectors. The FAT must also cover its own sectors and the
 * DIFAT's, so their counts are found by repeating the sizing until neither changes. The directory
 * holds the root, the one stream and two unused entries. The header's DIFAT lists the first 109
 * FAT sectors, and DIFAT sectors chain any others.
 */
#include "workbook/compound_document.h"

#include <algorithm>
#include <cstdint>

#include "workbook/little_endian.h"

namespace velmora {
namespace {

// 128 sector numbers per 512-byte sector.
constexpr size_t kIdsPerSector = kCompoundSectorSize / 4;
constexpr size_t kHeaderDifatIds = 109;
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
constexpr std::uint32_t kDifatSector = 0xFFFFFFFC;
constexpr std::uint32_t kNoEntry = 0xFFFFFFFF;
// Smaller streams would belong in the mini stream.
constexpr size_t kMiniStreamCutoff = 4096;

// Rounds up: 4097 bytes at 512 per sector gives 9 sectors, 0 bytes gives 0.
size_t sectors_for(size_t bytes, size_t per_sector) {
    return (bytes + per_sector - 1) / per_sector;
}

// Appends one 128-byte entry: the name in UTF-16 padded to 64 bytes, its byte length with the
// terminator ("Workbook", 8 units, gives 18; empty gives 0), then type, colour, siblings, child,
// 36 zero bytes, start sector, size and a zero high size.
void put_directory_entry(std::string& out, std::u16string_view name, unsigned type,
                         std::uint32_t child, std::uint32_t start, std::uint32_t size) {
    const size_t begin = out.size();
    put_chars(out, name, true);
    out.resize(begin + 64, '\0');
    put_u16(out, name.empty() ? 0 : static_cast<unsigned>((name.size() + 1) * 2));
    put_u8(out, type);
    put_u8(out, type == 0 ? 0 : 1);  // black
    put_u32(out, kNoEntry);          // left sibling
    put_u32(out, kNoEntry);          // right sibling
    put_u32(out, child);
    out.resize(out.size() + 16 + 4 + 8 + 8, '\0');  // class, state bits, times
    put_u32(out, start);
    put_u32(out, size);
    put_u32(out, 0);
}

}  // namespace

// Sectors: the stream, one directory sector, the FAT, then the DIFAT sectors
// the FAT may need.
std::string compound_document(std::u16string_view stream_name, std::string stream) {
    // A directory entry has room for 31 units and the terminating zero.
    if (stream_name.size() > 31 || stream.size() > kCompoundMaxStreamBytes) return {};
    // The directory records the padded size, so a short stream reads back with trailing zeros.
    if (stream.size() < kMiniStreamCutoff) stream.resize(kMiniStreamCutoff, '\0');
    const size_t stream_sectors = sectors_for(stream.size(), kCompoundSectorSize);
    size_t fat_sectors = 1, difat_sectors = 0;
    // Counts only grow, so the loop settles: 20000 stream sectors give 20002 sectors and 157 FAT
    // sectors, hence 1 DIFAT sector; the recount gives 20159 and 158; the next recount (20160)
    // still needs 158 and 1, and the loop stops.
    for (;;) {
        const size_t total = stream_sectors + 1 + fat_sectors + difat_sectors;
        const size_t fat_needed = sectors_for(total, kIdsPerSector);
        const size_t difat_needed =
            fat_needed > kHeaderDifatIds
                ? sectors_for(fat_needed - kHeaderDifatIds, kIdsPerSector - 1)
                : 0;
        if (fat_needed == fat_sectors && difat_needed == difat_sectors) break;
        fat_sectors = std::max(fat_sectors, fat_needed);
        difat_sectors = std::max(difat_sectors, difat_needed);
    }
    // Sector numbers start after the header: the stream holds 0 to stream_sectors − 1, then come
    // the directory, the FAT and the DIFAT.
    const auto directory_sector = static_cast<std::uint32_t>(stream_sectors);
    const auto first_fat = directory_sector + 1;
    const auto first_difat = static_cast<std::uint32_t>(first_fat + fat_sectors);

    std::string out;
    out.reserve(kCompoundSectorSize * (1 + stream_sectors + 1 + fat_sectors + difat_sectors));
    out.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    out.resize(out.size() + 16, '\0');  // class id
    put_u16(out, 0x003E);               // minor version
    put_u16(out, 0x0003);               // major version: 512-byte sectors
    put_u16(out, 0xFFFE);               // little-endian
    put_u16(out, 9);                    // sector size 2^9
    put_u16(out, 6);                    // mini sector size 2^6
    out.resize(out.size() + 6, '\0');
    put_u32(out, 0);  // directory sectors: always 0 in version 3
    put_u32(out, static_cast<std::uint32_t>(fat_sectors));
    put_u32(out, directory_sector);
    put_u32(out, 0);  // transaction signature
    put_u32(out, kMiniStreamCutoff);
    put_u32(out, kEndOfChain);  // no mini FAT
    put_u32(out, 0);
    // The first DIFAT sector, or end-of-chain when the header's 109 slots suffice.
    put_u32(out, difat_sectors ? first_difat : kEndOfChain);
    put_u32(out, static_cast<std::uint32_t>(difat_sectors));
    // The slots list FAT sectors in order; unused ones stay free.
    for (size_t i = 0; i < kHeaderDifatIds; ++i)
        put_u32(out, i < fat_sectors ? static_cast<std::uint32_t>(first_fat + i) : kFreeSector);

    out.append(stream);
    // The header counts as one sector, so this pads the stream out to a sector boundary.
    out.resize(kCompoundSectorSize * (1 + stream_sectors), '\0');

    // The root's child 1 is the stream's entry; with no mini stream the root has no sectors and
    // size 0.
    put_directory_entry(out, u"Root Entry", 5, 1, kEndOfChain, 0);
    put_directory_entry(out, stream_name, 2, kNoEntry, 0,
                        static_cast<std::uint32_t>(stream.size()));
    put_directory_entry(out, u"", 0, kNoEntry, 0, 0);
    put_directory_entry(out, u"", 0, kNoEntry, 0, 0);

    // With 8 stream sectors: entries 0–6 point to the next sector, 7 and the directory (8) end
    // their chains, 9 is marked FAT, and the rest of the sector is free.
    for (size_t i = 0; i < fat_sectors * kIdsPerSector; ++i) {
        std::uint32_t next = kFreeSector;
        if (i + 1 < stream_sectors)
            next = static_cast<std::uint32_t>(i + 1);
        else if (i + 1 == stream_sectors || i == directory_sector)
            next = kEndOfChain;
        else if (i >= first_fat && i < first_difat)
            next = kFatSector;
        else if (i >= first_difat && i < first_difat + difat_sectors)
            next = kDifatSector;
        put_u32(out, next);
    }

    // Each DIFAT sector holds 127 FAT sector numbers, counted on from index 109, and ends with the
    // next DIFAT sector or end-of-chain.
    for (size_t d = 0; d < difat_sectors; ++d) {
        for (size_t k = 0; k + 1 < kIdsPerSector; ++k) {
            const size_t fat = kHeaderDifatIds + d * (kIdsPerSector - 1) + k;
            put_u32(out,
                    fat < fat_sectors ? static_cast<std::uint32_t>(first_fat + fat) : kFreeSector);
        }
        put_u32(out, d + 1 < difat_sectors ? static_cast<std::uint32_t>(first_difat + d + 1)
                                           : kEndOfChain);
    }
    return out;
}

}  // namespace velmora
