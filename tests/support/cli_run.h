// velmora-cli's commands run in this process, their output captured.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli.h"

namespace velmora::testing {

struct CliRun {
    int code = -1;
    std::string out, err;
};

inline CliRun run_cli_captured(const std::vector<std::string>& args, const CliContext& context) {
    std::ostringstream out, err;
    CliRun result;
    result.code = run_cli(args, context, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

}  // namespace velmora::testing
