// Which certificates the program trusts, for every libcurl handle it opens:
// peers are verified against the system trust store, plus at most one extra
// CA file (the `ca_file` key of endpoints.ini; the sample-source server names
// its own certificate there). The setting is process-wide because the request
// forms take no endpoints; whoever loads the endpoints for the process applies
// their CA file with set_extra_ca_file.
#pragma once

#include <filesystem>
#include <string>

// libcurl's easy handle, as <curl/curl.h> declares it; only the libcurl
// back-ends use the calls that take one.
typedef void CURL;

namespace velmora {

// Empty: the system store alone. A file that cannot be read adds nothing.
void set_extra_ca_file(std::string path);
std::string extra_ca_file();

// Peer and host verification on `handle`, against the system store and the
// extra CA file. Every transfer of the program goes through this.
void apply_tls_trust(CURL* handle);

// `folder` when it holds certificates under their hashed names (as
// c_rehash and update-ca-certificates leave them), else empty. The system
// store is read through such a folder when libcurl names one, since then
// only the certificates a chain needs are read.
std::string hashed_ca_directory(const std::filesystem::path& folder);

// What every connection of the program uses: HTTP/1.1 only (also where a
// server offers HTTP/2), http and https only, and apply_tls_trust.
void apply_connection_rules(CURL* handle);

}  // namespace velmora
