// Handing an address to the desktop's default handler (the browser for web
// pages). The window installs its own opener; the core falls back to
// xdg-open (the shell on Windows), and tests install a recording one.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace velmora {

// Receives the address as UTF-8.
using AddressOpener = std::function<void(const std::string& utf8_address)>;

// Replaces the opener for the whole process; an empty function restores the
// default. Call it before any thread opens an address.
void set_address_opener(AddressOpener opener);

// Told, on any thread, when the desktop's handler could not open an address
// (UTF-8): xdg-open is missing or ended with a failure, as it does when no
// browser is set up (on Windows: the shell found no handler).
// An installed opener reports nothing.
using OpenFailureSink = std::function<void(const std::string& utf8_address)>;
void set_open_failure_sink(OpenFailureSink sink);

// Opens `address` (program text). Returns at once; a failure of the
// default handler reaches the failure sink. The empty text opens nothing.
void open_with_default_handler(std::string_view address);

}  // namespace velmora
