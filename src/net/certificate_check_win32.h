// Trusting a server whose chain ends at the extra CA file of endpoints.ini
// (net/tls_trust.h), for WinHTTP, whose own check knows only the system store.
#pragma once

// clang-format off
#include <windows.h>  // before every other Windows header
// clang-format on
#include <wincrypt.h>
#include <winhttp.h>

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

// For a WinHTTP request about to go out (its status callback at
// WINHTTP_CALLBACK_STATUS_SENDING_REQUEST, when an extra CA file is set and
// the request was told to let an unknown root and name pass): true when the
// server's certificate is NOT trusted by the system store or `ca_file`, or is
// not made out to `host`. Plain HTTP has no certificate and passes.
bool server_certificate_rejected(HINTERNET request, const std::string& ca_file,
                                 const std::string& host);

// Readies `request` (to `host`, over https when `secure`) for the check
// above: with an extra CA file WinHTTP lets an unknown root and a name
// mismatch pass, since both are decided by the check. Returns the CA file the
// check needs, empty when WinHTTP's own check of the system store suffices.
std::string prepare_server_certificate_check(HINTERNET request, bool secure);

}  // namespace velmora
