// Pieces the three request forms share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_transport.h"
#include "net/http_types.h"

namespace velmora {

// CR LF separated block -> non-empty lines.
std::vector<std::string> header_block_lines(std::string_view block);
// The body a form sends: post_bytes when given, else the text's bytes.
std::string request_body_bytes(const HttpRequest& request);
// What goes to the transport: those bytes when there are any; POST and PUT
// always carry a body (an empty one gives "Content-Length: 0").
std::optional<std::string> transport_body(const HttpRequest& request);
bool contains_ignoring_case(std::string_view text, std::string_view needle);
// "Cookie:" removed from a cookie text, ignoring case.
std::string without_cookie_prefix(std::string_view cookies);
// One timeout for connecting and for each wait: timeout_seconds when at least
// 1, else the form's default. The whole exchange is bounded as well, so a
// reply that trickles in forever still ends.
void apply_form_timeout(TransportRequest& exchange, int timeout_seconds, long default_ms);

}  // namespace velmora
