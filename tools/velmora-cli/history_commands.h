// velmora-cli and the list history: its fetches recorded, and the "history"
// and "trend" commands that read it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli.h"
#include "hotlist/source_fill.h"

namespace velmora {

// Records a fetched fill when the feature switches have history on; a note
// on `err` when it cannot be. Never fails the fetch.
void record_fetched_fill(const CliContext& context, HotSource source, const SourceFill& fill,
                         std::ostream& err);

// "history SOURCE [--since TIME] [--json]" and "trend TEXT [--exact] [--json]"
// (`args` with the command word first); exit codes as run_cli's.
int run_history(const std::vector<std::string>& args, const CliContext& context, std::ostream& out,
                std::ostream& err);
int run_trend(const std::vector<std::string>& args, const CliContext& context, std::ostream& out,
              std::ostream& err);

}  // namespace velmora
