// Which file a path names now: its device and file number, so a file deleted
// or replaced behind a program's back is told from the one it opened.
#pragma once

#include <cstdint>
#include <filesystem>

namespace velmora {

struct FileIdentity {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Nothing (exists false) when the path names no file that can be examined.
FileIdentity file_identity(const std::filesystem::path& path);

}  // namespace velmora
