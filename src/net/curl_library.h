// libcurl's one-time set-up, shared by every transfer of the process.
#pragma once

namespace velmora {

// Safe to call from any thread, any number of times.
void ensure_curl_initialised();

}  // namespace velmora
