#include "net/http_common.h"

#include <algorithm>

#include "data/program_text.h"

namespace velmora {

HttpMethod known_method(HttpMethod method) {
    const int code = static_cast<int>(method);
    return code < 0 || code > 7 ? HttpMethod::get : method;
}

const char* http_verb(HttpMethod method) {
    static const char* const kVerbs[] = {"GET",     "POST",   "HEAD",  "PUT",
                                         "OPTIONS", "DELETE", "TRACE", "CONNECT"};
    return kVerbs[static_cast<int>(known_method(method))];
}

std::vector<std::string> header_block_lines(std::string_view block) {
    std::vector<std::string> lines;
    for (std::string& line : split_text(block, "\r\n")) {
        if (!line.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

std::string request_body_bytes(const HttpRequest& request) {
    return request.post_bytes.empty() ? text_from_bytes(request.post_text) : request.post_bytes;
}

std::optional<std::string> transport_body(const HttpRequest& request) {
    std::string body = request_body_bytes(request);
    const HttpMethod method = known_method(request.method);
    if (body.empty() && method != HttpMethod::post && method != HttpMethod::put)
        return std::nullopt;
    return body;
}

bool contains_ignoring_case(std::string_view text, std::string_view needle) {
    return find_text(text, needle, 1, true) > 0;
}

std::string without_cookie_prefix(std::string_view cookies) {
    return replace_text(cookies, "Cookie:", "", true);
}

void apply_form_timeout(TransportRequest& exchange, int timeout_seconds, long default_ms) {
    const long timeout_ms =
        timeout_seconds >= 1 ? long(std::min(timeout_seconds, 86400)) * 1000 : default_ms;
    exchange.connect_timeout_ms = timeout_ms;
    exchange.stall_timeout_ms = timeout_ms;
    exchange.total_timeout_ms = std::max(300000L, 4 * timeout_ms);
}

}  // namespace velmora
