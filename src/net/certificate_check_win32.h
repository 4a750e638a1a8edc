// Trusting a server whose chain ends at the extra CA file of endpoints.ini
// (net/tls_trust.h), for WinHTTP, whose own check knows only the system store.
#pragma once

// clang-format off
#include <windows.h>  // before every other Windows header
// clang-format on
#include <wincrypt.h>

#include <string>

namespace velmora {

// True when `server`'s chain (with the certificates the server sent) is
// trusted by the system store, or ends at a certificate of the PEM file
// `ca_file`, with no other fault (expiry, wrong use, broken signature).
bool chain_trusted_with_extra_ca(PCCERT_CONTEXT server, const std::string& ca_file);

// True when `server` is made out to `host` (UTF-8): a DNS name of its
// subject alternative names (one leading "*." label matches one label), or
// one of its IP addresses for an address literal; the common name only when
// it has no alternative names. Wine's own check knows no IP addresses.
bool certificate_names_host(PCCERT_CONTEXT server, const std::string& host);

}  // namespace velmora
