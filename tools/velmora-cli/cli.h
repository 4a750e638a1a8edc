// velmora-cli: the trending lists on the command line, for scripts.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "net/endpoints.h"

namespace velmora {

struct CliContext {
    Endpoints endpoints;
    // The settings file whose keywords decide the highlight, and the default
    // of "settings show".
    std::filesystem::path settings_file;
    // Waits the seconds between two rounds of "watch"; false ends the watch.
    // Empty: sleeps.
    std::function<bool(int seconds)> pause_between_rounds;
    // The feature switches and the list history; with no history file the
    // fetches are not recorded.
    std::filesystem::path features_file;
    std::filesystem::path history_file;
};

// Runs one command (`args` without the program name); output is UTF-8.
// Returns the exit code: 0 success, 1 failure, 2 bad usage.
int run_cli(const std::vector<std::string>& args, const CliContext& context, std::ostream& out,
            std::ostream& err);

}  // namespace velmora
