// clang-format off
#include <windows.h>  // before every other Windows header
// clang-format on
#include "platform/command_line.h"

#include <shellapi.h>

#include "data/code_page.h"

namespace velmora {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        return argc < 1 ? std::vector<std::string>()
                        : std::vector<std::string>(argv + 1, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) {
        const std::u16string units(wide[i], wide[i] + wcslen(wide[i]));
        arguments.push_back(encode_from_units(units, "UTF-8"));
    }
    LocalFree(wide);
    return arguments;
}

}  // namespace velmora
