// Unpacking the update archive into the run folder. Entry names are
// untrusted: absolute names, "..", drive letters, backslashes and symbolic
// links are skipped, so nothing is written outside the destination. Files go
// to a staging folder first and move into place only when every entry
// unpacked, all or none of them (a file replaced is moved aside first and put
// back when a later move fails), so a broken archive or a failed move leaves
// the installed program as it was.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velmora {

// percent of entries done (0..100), the entry being unpacked (program
// text), and at 100 (reached only when every file is in place) the skipped
// entries joined by "，".
using UnpackProgress =
    std::function<void(int percent, const std::string& entry, const std::string& skipped)>;

struct UnpackReport {
    bool complete = false;             // every safe entry is in place
    std::vector<std::string> written;  // relative names (UTF-8) now in place
    std::vector<std::string> skipped;  // entry names refused (program text)
};

// True when `name` (as stored, "/" separated) stays inside the folder it is
// unpacked into.
bool safe_entry_name(std::string_view name);

UnpackReport unpack_archive(const std::filesystem::path& archive,
                            const std::filesystem::path& destination,
                            const UnpackProgress& progress = {});

}  // namespace velmora
