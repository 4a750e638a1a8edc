#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "cli.h"
#include "net/tls_trust.h"
#include "platform/program_places.h"
#include "platform/user_paths.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // "--endpoints FILE" anywhere names the endpoints file, as for the widget;
    // otherwise endpoints.ini beside the executable (in the user's
    // configuration folder when installed), if any, applies.
    std::filesystem::path endpoints_file = velmora::endpoints_override_file();
    bool named = false;
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] != "--endpoints") continue;
        endpoints_file = args[i + 1];
        named = true;
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                   args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        break;
    }
    std::error_code error;
    if (named && !std::filesystem::is_regular_file(endpoints_file, error)) {
        std::cerr << "velmora-cli: cannot read the endpoints file " << endpoints_file.string()
                  << "\n";
        return 2;
    }
    velmora::CliContext context;
    std::vector<std::string> ignored;
    context.endpoints = velmora::load_endpoints(endpoints_file, &ignored);
    for (const std::string& entry : ignored)
        std::cerr << "velmora-cli: " << endpoints_file.string() << ": ignored " << entry << "\n";
    velmora::set_extra_ca_file(context.endpoints.ca_file);
    context.settings_file = velmora::settings_file_path();
    context.features_file = velmora::feature_settings_path();
    context.history_file = velmora::history_file_path();
    return velmora::run_cli(args, context, std::cout, std::cerr);
}
