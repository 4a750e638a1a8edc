// clang-format off
#include <windows.h>  // before every other Windows header
// clang-format on
#include <shellapi.h>

#include "data/code_page.h"
#include "platform/system_opener.h"

namespace velmora {

// The shell hands web addresses to the default browser. Only http and https
// go there: any other text could name a program or a file to run.
void open_with_system_handler(const std::string& utf8_address) {
    const std::string_view address(utf8_address);
    const auto starts_with = [&](std::string_view scheme) {
        if (address.size() < scheme.size()) return false;
        for (size_t i = 0; i < scheme.size(); ++i) {
            const char c = address[i];
            if ((c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c) != scheme[i]) return false;
        }
        return true;
    };
    if (!starts_with("http://") && !starts_with("https://")) return;
    const std::u16string units = decode_to_units(address, "UTF-8");
    const std::wstring wide(units.begin(), units.end());
    // Values above 32 mean the shell found a handler and started it.
    const HINSTANCE result =
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    if (reinterpret_cast<INT_PTR>(result) <= 32) report_open_failure(utf8_address);
}

}  // namespace velmora
