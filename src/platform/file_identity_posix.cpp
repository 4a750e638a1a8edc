/*
 * Identifies a file by stat's device and inode numbers; stat follows symlinks, so a link names its
 * target.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>

namespace velmora {

FileIdentity file_identity(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return {true, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace velmora
