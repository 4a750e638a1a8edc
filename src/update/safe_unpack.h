// Unpacking the update archive into the run folder. Everything about the
// archive is untrusted: names that leave the destination (absolute, "..",
// drive letters, backslashes outside double-byte characters), names Windows
// cannot hold as they are (device names such as "CON" or "nul.txt", trailing
// dots and spaces, ":" streams, wildcards), names holding control characters
// or too long or deep for a package, symbolic-link entries and names taken
// twice (on Windows also in another case) are skipped and listed; sizes are
// capped and counted while inflating; nothing is written through a symbolic
// link or junction already in the destination. Files go to a staging folder
// first and move into place only when every entry unpacked, all or none of
// them (a file replaced is moved aside first and put back when a later move
// fails), so a broken or oversized archive leaves the installed program as
// it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The program and its few files are some tens of MB: a package that unpacks
// to more than this is not one of ours, and refusing it keeps a hostile one
// from filling the disk.
constexpr std::uint64_t kMaxUnpackedBytes = 256ull * 1024 * 1024;
// Program files deflate to a half or a third, zero-filled data to about a
// hundredth; a thousandfold expansion is what zip bombs are made of.
constexpr std::uint64_t kMaxEntryRatio = 100;
// Small entries may expand freely (a few KB of padding compress to nothing).
constexpr std::uint64_t kRatioFreeBytes = 1024 * 1024;
// A handful of files ship with the program; thousands of entries is abuse.
constexpr std::uint64_t kMaxArchiveEntries = 4096;
// Left free on the destination's file system beyond what the archive
// declares, so the update never takes the last room the system needs.
constexpr std::uint64_t kFreeSpaceMargin = 32ull * 1024 * 1024;

struct UnpackLimits {
    std::uint64_t max_total_bytes = kMaxUnpackedBytes;
    std::uint64_t max_entry_ratio = kMaxEntryRatio;
    std::uint64_t ratio_free_bytes = kRatioFreeBytes;
    std::uint64_t max_entries = kMaxArchiveEntries;
    std::uint64_t free_space_margin = kFreeSpaceMargin;
};

struct UnpackOptions {
    // The program file, relative to the destination ("velmora"): it is made
    // executable whatever mode the archive stores (zips made on Windows store
    // none).
    std::filesystem::path program_file;
    UnpackLimits limits;
};

// percent of entries done (0..100), the entry being unpacked (program
// text), and at 100 (reached only when every file is in place) the skipped
// entries joined by "，".
using UnpackProgress =
    std::function<void(int percent, const std::string& entry, const std::string& skipped)>;

enum class UnpackFailure {
    none,
    unreadable,    // not a zip, or an entry that does not inflate to its CRC and size
    too_large,     // over a cap: total size, expansion ratio or number of entries
    no_space,      // the destination's file system cannot hold it
    not_writable,  // staging or moving into place failed (everything moved was put back)
};

struct UnpackReport {
    bool complete = false;  // every safe entry is in place
    UnpackFailure failure = UnpackFailure::none;
    std::vector<std::string> written;  // relative names (UTF-8) now in place
    std::vector<std::string> skipped;  // entry names refused (program text)
    // Set only when a roll-back could not put every earlier file back: the
    // folder where they wait (never removed automatically).
    std::filesystem::path kept_aside;
};

// True when `name` (as stored, "/" separated; program text unless `utf8`)
// stays inside the folder it is unpacked into and every part of it is a
// plain file name on Windows too. Double-byte characters are stepped over,
// so a GBK trail byte 0x5C is not taken for a backslash.
bool safe_entry_name(std::string_view name, bool utf8 = false);

// The name with "." parts and doubled separators removed ("./a//b/" ->
// "a/b"); empty for a name that names the folder itself.
std::string normalized_entry_name(std::string_view name);

UnpackReport unpack_archive(const std::filesystem::path& archive,
                            const std::filesystem::path& destination,
                            const UnpackProgress& progress = {}, const UnpackOptions& options = {});

}  // namespace velmora
