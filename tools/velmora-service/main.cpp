// velmora-service --config FILE [--releases DIR] [--host ADDRESS] [--port N]
//                 [--max-skew SECONDS] [--endpoints FILE] [--answer-lookups]
// The maker's configuration service for the widget: GET /renew answers with
// the configuration file (reloaded when it changes), GET /NAME serves release
// files from --releases with byte ranges, POST /NAME says whether one exists.
// --endpoints writes the service's address (and, with --answer-lookups, the
// address-lookup hosts) into an endpoints.ini for a widget to use.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config_service.h"
#include "net/endpoints.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: velmora-service --config FILE [--releases DIR] [--host ADDRESS] "
                 "[--port N]\n"
                 "                       [--max-skew SECONDS] [--endpoints FILE] "
                 "[--answer-lookups]\n");
    return 2;
}

bool read_number(const char* text, long long low, long long high, long long& out) {
    char* end = nullptr;
    const long long number = std::strtoll(text, &end, 10);
    if (*text == '\0' || *end != '\0' || number < low || number > high) return false;
    out = number;
    return true;
}

volatile std::sig_atomic_t stop_requested = 0;

}  // namespace

int main(int argc, char** argv) {
    velmora::ServiceOptions options;
    std::string endpoints_file;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--answer-lookups") {
            options.answer_lookups = true;
            continue;
        }
        if (i + 1 >= argc) return usage();
        const char* value = argv[++i];
        long long number = 0;
        if (option == "--config") {
            options.config_file = value;
        } else if (option == "--releases") {
            options.releases = value;
        } else if (option == "--host") {
            options.host = value;
        } else if (option == "--port") {
            if (!read_number(value, 0, 65535, number)) return usage();
            options.port = static_cast<int>(number);
        } else if (option == "--max-skew") {
            if (!read_number(value, 0, 100LL * 365 * 86400, number)) return usage();
            options.max_skew_seconds = number;
        } else if (option == "--endpoints") {
            endpoints_file = value;
        } else {
            return usage();
        }
    }
    if (options.config_file.empty()) return usage();
    const bool answer_lookups = options.answer_lookups;

    velmora::ConfigService service(std::move(options));
    const std::string problem = service.start();
    if (!problem.empty()) {
        std::fprintf(stderr, "velmora-service: %s\n", problem.c_str());
        return 1;
    }
    if (!endpoints_file.empty()) {
        velmora::Endpoints endpoints = velmora::load_endpoints(endpoints_file);
        endpoints.service_base_url = service.base_url();
        if (answer_lookups) {
            endpoints.dns_resolver = service.endpoint_host();
            endpoints.ip_location = service.endpoint_host();
        }
        if (!velmora::save_endpoints(endpoints, endpoints_file)) {
            std::fprintf(stderr, "velmora-service: cannot write %s\n", endpoints_file.c_str());
            return 1;
        }
    }
    std::printf("velmora-service listening on %s\n", service.base_url().c_str());
    std::fflush(stdout);

    std::signal(SIGINT, [](int) { stop_requested = 1; });
    std::signal(SIGTERM, [](int) { stop_requested = 1; });
    while (!stop_requested) {
        struct timespec pause = {0, 100 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    service.stop();
    return 0;
}
