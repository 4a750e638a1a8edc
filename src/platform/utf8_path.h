// Paths from UTF-8 text and back. A narrow path is the ANSI code page on
// Windows, never UTF-8, so text that is UTF-8 goes through char8_t.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora {

inline std::filesystem::path path_from_utf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8_of_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace velmora
