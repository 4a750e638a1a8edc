// clang-format off
#include <windows.h>  // before every other Windows header
// clang-format on
#include "platform/shell_open.h"

#include <shellapi.h>

#include <mutex>
#include <utility>

#include "data/code_page.h"
#include "data/program_text.h"

namespace velmora {
namespace {

std::mutex& opener_mutex() {
    static std::mutex mutex;
    return mutex;
}

AddressOpener& installed_opener() {
    static AddressOpener opener;
    return opener;
}

// The shell hands web addresses to the default browser. Only http and https
// go there: any other text could name a program or a file to run.
void open_with_shell(const std::string& utf8_address) {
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
    ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace

void set_address_opener(AddressOpener opener) {
    std::lock_guard<std::mutex> lock(opener_mutex());
    installed_opener() = std::move(opener);
}

void open_with_default_handler(std::string_view address) {
    const std::string utf8 = utf8_from_gbk(address);
    if (utf8.empty()) return;
    if (utf8.front() == '-') return;

    AddressOpener opener;
    {
        std::lock_guard<std::mutex> lock(opener_mutex());
        opener = installed_opener();
    }
    // Called outside the lock so an opener may itself open or install one.
    if (opener) {
        opener(utf8);
    } else {
        open_with_shell(utf8);
    }
}

}  // namespace velmora
