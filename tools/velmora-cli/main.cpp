#include <iostream>

#include "cli.h"
#include "net/tls_trust.h"
#include "platform/run_folder.h"
#include "platform/user_paths.h"

int main(int argc, char** argv) {
    velmora::CliContext context;
    context.endpoints = velmora::load_endpoints(velmora::run_folder() / "endpoints.ini");
    velmora::set_extra_ca_file(context.endpoints.ca_file);
    context.settings_file = velmora::settings_file_path();
    return velmora::run_cli(std::vector<std::string>(argv + 1, argv + argc), context, std::cout,
                            std::cerr);
}
