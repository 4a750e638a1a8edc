// Whole-file reads and crash-safe whole-file writes for user data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Larger files are refused rather than read into memory.
constexpr std::uintmax_t kMaxReadFileSize = 64u * 1024 * 1024;

// The whole content of a regular file, or nothing when it is missing, not a
// regular file, unreadable or larger than kMaxReadFileSize.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// Replaces the file's content with `bytes` through a temporary file in the
// same folder, flushed to disk and renamed over the target, so a crash leaves
// either the old or the new content. False on any failure; the temporary file
// is then removed and the old file is untouched. Temporaries of the same
// target left by a writer that was killed are removed first.
bool write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace velmora
