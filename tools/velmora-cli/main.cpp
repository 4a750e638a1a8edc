#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "cli.h"
#include "net/tls_trust.h"
#include "platform/command_line.h"
#include "platform/program_places.h"
#include "platform/user_paths.h"
#include "platform/utf8_path.h"

int main(int argc, char** argv) {
    std::vector<std::string> args = velmora::utf8_arguments(argc, argv);
    // "--endpoints FILE" anywhere names the endpoints file, as for the widget;
    // otherwise endpoints.ini beside the executable (in the user's
    // configuration folder when installed), if any, applies.
    std::filesystem::path endpoints_file = velmora::endpoints_override_file();
    bool named = false;
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] != "--endpoints") continue;
        endpoints_file = velmora::path_from_utf8(args[i + 1]);
        named = true;
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                   args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        break;
    }
    std::error_code error;
    if (named && !std::filesystem::is_regular_file(endpoints_file, error)) {
        std::cerr << "velmora-cli: cannot read the endpoints file "
                  << velmora::utf8_of_path(endpoints_file) << "\n";
        return 2;
    }
    velmora::CliContext context;
    std::vector<std::string> ignored;
    context.endpoints = velmora::load_endpoints(endpoints_file, &ignored);
    for (const std::string& entry : ignored)
        std::cerr << "velmora-cli: " << velmora::utf8_of_path(endpoints_file) << ": ignored "
                  << entry << "\n";
    velmora::set_extra_ca_file(context.endpoints.ca_file);
    context.settings_file = velmora::settings_file_path();
    context.features_file = velmora::feature_settings_path();
    context.history_file = velmora::history_file_path();
    return velmora::run_cli(args, context, std::cout, std::cerr);
}
