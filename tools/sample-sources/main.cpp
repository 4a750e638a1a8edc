// sample-sources [--port N] [--fixtures DIR] [--endpoints FILE]
//                [--sequence ROUTE=FILE[,FILE...]]...
// sample-sources --control PORT_FILE [--fixtures DIR]
// Serves the reply fixtures over HTTPS on 127.0.0.1 and writes an
// endpoints.ini pointing every host at it, for running the program offline.
// A sequence serves its files in turn on ROUTE (names relative to the
// fixtures folder), so a list changes from one fill to the next.
// With --control it serves nothing itself: it runs servers on behalf of test
// programs under Wine (sample_source_control.h) and writes its control port
// to PORT_FILE.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_io.h"
#include "sample_source_control.h"
#include "sample_source_server.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: sample-sources [--port N] [--fixtures DIR] [--endpoints FILE]\n"
                 "                      [--sequence ROUTE=FILE[,FILE...]]...\n"
                 "       sample-sources --control PORT_FILE [--fixtures DIR]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::string fixtures = VELMORA_SAMPLE_FIXTURES;
    std::string endpoints_file = "endpoints.ini";
    std::string control_port_file;
    std::vector<std::pair<std::string, std::string>> sequences;  // route, file list
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (i + 1 >= argc) return usage();
        const char* value = argv[++i];
        if (option == "--port") {
            char* end = nullptr;
            const long number = std::strtol(value, &end, 10);
            if (*value == '\0' || *end != '\0' || number < 0 || number > 65535) return usage();
            port = static_cast<int>(number);
        } else if (option == "--fixtures") {
            fixtures = value;
        } else if (option == "--endpoints") {
            endpoints_file = value;
        } else if (option == "--control") {
            control_port_file = value;
        } else if (option == "--sequence") {
            const std::string_view text = value;
            const size_t equals = text.find('=');
            if (equals == 0 || equals == std::string_view::npos || equals + 1 == text.size())
                return usage();
            sequences.emplace_back(std::string(text.substr(0, equals)),
                                   std::string(text.substr(equals + 1)));
        } else {
            return usage();
        }
    }

    // Block the stop signals before the server's threads start, so that only
    // sigwait below receives them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    if (!control_port_file.empty()) {
        velmora::SampleSourceControl control(fixtures);
        const int control_port = control.start();
        if (control_port == 0 ||
            !velmora::write_file_atomically(control_port_file, std::to_string(control_port))) {
            std::fprintf(stderr, "sample-sources: cannot start the control\n");
            return 1;
        }
        int received = 0;
        sigwait(&stop_signals, &received);
        control.stop();
        return 0;
    }

    velmora::SampleSourceServer server(fixtures);
    for (const auto& [route, files] : sequences) {
        std::vector<std::string> replies;
        for (size_t start = 0; start <= files.size();) {
            const size_t comma = std::min(files.find(',', start), files.size());
            const std::filesystem::path file =
                std::filesystem::path(fixtures) / files.substr(start, comma - start);
            auto bytes = velmora::read_whole_file(file);
            if (!bytes) {
                std::fprintf(stderr, "sample-sources: cannot read %s\n", file.c_str());
                return 1;
            }
            replies.push_back(std::move(*bytes));
            start = comma + 1;
        }
        server.set_reply_sequence(route, std::move(replies));
    }
    if (!server.start(port)) {
        std::fprintf(stderr, "sample-sources: cannot serve %s on port %d\n", fixtures.c_str(),
                     port);
        return 1;
    }
    if (!server.write_endpoints_ini(endpoints_file)) {
        std::fprintf(stderr, "sample-sources: cannot write %s\n", endpoints_file.c_str());
        return 1;
    }
    std::printf("serving on https://%s\n", server.host().c_str());
    std::printf("endpoints written to %s\n", endpoints_file.c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stop_signals, &received);
    server.stop();
    return 0;
}
