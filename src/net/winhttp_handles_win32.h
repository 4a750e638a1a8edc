// What every WinHTTP caller of ours needs: handles that close themselves and
// the text forms WinHTTP takes (UTF-16 for names and addresses, Latin-1
// bytes for header lines).
#pragma once

// clang-format off
#include <windows.h>  // before every other Windows header
// clang-format on
#include <winhttp.h>

#include <memory>
#include <string>
#include <string_view>

#include "data/code_page.h"

namespace velmora {

struct WinHttpHandleCloser {
    void operator()(void* handle) const { WinHttpCloseHandle(static_cast<HINTERNET>(handle)); }
};
using WinHttpHandle = std::unique_ptr<void, WinHttpHandleCloser>;

inline std::wstring wide_of_utf8(std::string_view utf8) {
    const std::u16string units = decode_to_units(utf8, "UTF-8");
    return std::wstring(units.begin(), units.end());
}

// Header bytes are Latin-1 to WinHTTP, both ways.
inline std::wstring wide_of_latin1(std::string_view bytes) {
    std::wstring wide;
    wide.reserve(bytes.size());
    for (char c : bytes) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return wide;
}

inline std::string latin1_of_wide(std::wstring_view wide) {
    std::string bytes;
    bytes.reserve(wide.size());
    for (wchar_t unit : wide) bytes.push_back(unit <= 0xFF ? static_cast<char>(unit) : '?');
    return bytes;
}

}  // namespace velmora
