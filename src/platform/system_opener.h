// The platform's side of platform/shell_open.h: the desktop's own handler
// for an address (xdg-open, the Windows shell), and the report of its
// failure to the sink shell_open.h installs.
#pragma once

#include <string>

namespace velmora {

// Hands `utf8_address` to the desktop's handler without waiting for it; a
// failure reaches report_open_failure, on any thread.
void open_with_system_handler(const std::string& utf8_address);

void report_open_failure(const std::string& utf8_address);

}  // namespace velmora
