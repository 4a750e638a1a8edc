// velmora-service --config FILE [--releases DIR] [--host ADDRESS] [--port N]
//                 [--max-skew SECONDS] [--endpoints FILE] [--answer-lookups]
//                 [--cloud-share PACKAGE [--cloud-share-port N]]
//                 [--max-connections N] [--per-client N] [--threads N]
//                 [--idle-timeout SECONDS] [--request-timeout MS]
//                 [--trusted-proxy ADDRESS]
// The maker's configuration service for the widget: GET /renew answers with
// the configuration file (reloaded when it changes; a missing "sha256" is
// filled from the release file "velmora"), GET /NAME serves release files
// from --releases with byte ranges, POST /NAME says whether one exists.
// --cloud-share also offers the release file PACKAGE through sample
// cloud-share pages over HTTPS, and fills a missing "zdgx_lj" with their
// share link and a missing "zdgx_sha256" with the package's digest.
// --endpoints writes the service's address (with --answer-lookups the
// address-lookup hosts, with --cloud-share the cloud-share hosts and a CA
// file trusting their certificate) into an endpoints.ini for a widget to use.
// One line per request goes to stdout (the host's log pipeline); lines of
// refused requests are rate-limited.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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
                 "[--answer-lookups]\n"
                 "                       [--cloud-share PACKAGE [--cloud-share-port N]]\n"
                 "                       [--max-connections N] [--per-client N] [--threads N]\n"
                 "                       [--idle-timeout SECONDS] [--request-timeout MS]\n"
                 "                       [--trusted-proxy ADDRESS]\n");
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

std::string content_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The endpoints file names one CA file: the one it named before (the sample
// sources' certificate) and the cloud-share pages' certificate go together
// into a bundle beside it. Empty when it cannot be written.
std::string write_ca_bundle(const std::string& endpoints_file, const std::string& earlier,
                            const std::string& ours) {
    std::filesystem::path bundle(endpoints_file);
    bundle.replace_filename(bundle.stem().string() + "-ca.pem");
    // A bundle of an earlier run is not taken in again.
    std::error_code error;
    const bool same = !earlier.empty() && std::filesystem::equivalent(earlier, bundle, error);
    std::string bytes = earlier.empty() || same ? std::string() : content_of(earlier);
    if (!bytes.empty() && bytes.back() != '\n') bytes += '\n';
    bytes += content_of(ours);
    const std::filesystem::path temporary = bundle.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!(out << bytes) || !out.flush()) return {};
    }
    std::filesystem::rename(temporary, bundle, error);
    return error ? std::string() : std::filesystem::absolute(bundle, error).string();
}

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
        } else if (option == "--cloud-share") {
            options.cloud_share_package = value;
        } else if (option == "--cloud-share-port") {
            if (!read_number(value, 0, 65535, number)) return usage();
            options.cloud_share_port = static_cast<int>(number);
        } else if (option == "--max-connections") {
            if (!read_number(value, 1, 100000, number)) return usage();
            options.max_connections = static_cast<int>(number);
        } else if (option == "--per-client") {
            if (!read_number(value, 0, 100000, number)) return usage();
            options.max_connections_per_client = static_cast<int>(number);
        } else if (option == "--threads") {
            if (!read_number(value, 1, 64, number)) return usage();
            options.threads = static_cast<int>(number);
        } else if (option == "--idle-timeout") {
            if (!read_number(value, 1, 3600, number)) return usage();
            options.idle_timeout_seconds = static_cast<int>(number);
        } else if (option == "--request-timeout") {
            if (!read_number(value, 100, 3600 * 1000, number)) return usage();
            options.request_timeout_ms = static_cast<int>(number);
        } else if (option == "--trusted-proxy") {
            options.trusted_proxy = value;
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
        if (!service.cloud_share_host().empty()) {
            endpoints.cloud_share_pages = service.cloud_share_host();
            endpoints.cloud_share_main = service.cloud_share_host();
            endpoints.ca_file =
                write_ca_bundle(endpoints_file, endpoints.ca_file, service.cloud_share_ca_file());
            if (endpoints.ca_file.empty()) {
                std::fprintf(stderr, "velmora-service: cannot write a CA file beside %s\n",
                             endpoints_file.c_str());
                return 1;
            }
        }
        if (!velmora::save_endpoints(endpoints, endpoints_file)) {
            std::fprintf(stderr, "velmora-service: cannot write %s\n", endpoints_file.c_str());
            return 1;
        }
    }
    std::printf("velmora-service listening on %s\n", service.base_url().c_str());
    if (!service.cloud_share_link().empty())
        std::printf("cloud-share pages on https://%s, share link %s\n",
                    service.cloud_share_host().c_str(), service.cloud_share_link().c_str());
    std::fflush(stdout);

    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGINT, [](int) { stop_requested = 1; });
    std::signal(SIGTERM, [](int) { stop_requested = 1; });
    while (!stop_requested) {
        struct timespec pause = {0, 100 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    service.stop();
    return 0;
}
