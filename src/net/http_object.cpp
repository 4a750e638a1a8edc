#include "net/http_object.h"

#include <algorithm>

#include "data/program_text.h"
#include "net/header_ops.h"
#include "net/http_common.h"
#include "net/http_transport.h"

namespace velmora {
namespace {

std::string build_header_block(const HttpRequest& request) {
    std::string block = request.extra_headers;
    if (request.complete_headers) {
        const std::pair<const char*, std::string> defaults[] = {
            {"Accept:", "\r\nAccept: */*"},
            {"Referer:", "\r\nReferer: " + request.url},
            {"Accept-Language:", "\r\nAccept-Language: zh-cn"},
            {"User-Agent:", "\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)"},
        };
        for (const auto& [searched, line] : defaults) {
            if (!contains_ignoring_case(block, searched)) block += line;
        }
        if (request.method == HttpMethod::post && !contains_ignoring_case(block, "Content-Type:"))
            block += "\r\nContent-Type: application/x-www-form-urlencoded";
    }
    if (request.normalise_header_names) block = capitalise_header_names(block);
    return block;
}

// Surrounding blanks of a value are optional white space on the wire; the
// object sends "Name: value" once, whatever the caller's spacing.
std::string header_line(std::string_view name, std::string_view value) {
    return std::string(name) + ": " + trim_blanks(value);
}

}  // namespace

std::string http_fetch_object(const HttpRequest& request, HttpResult& result) {
    // Only an "http://" or "https://" address is opened; nothing is sent for
    // any other.
    UrlParts url;
    if (!split_http_url(request.url, url)) return {};

    TransportRequest exchange;
    exchange.verb = http_verb(request.method);
    exchange.url = request.url;
    if (request.timeout_seconds == -1) {
        // "No time-out" still may not mean forever.
        exchange.connect_timeout_ms = 60000;
        exchange.stall_timeout_ms = 120000;
        exchange.total_timeout_ms = 1800000;
    } else {
        apply_form_timeout(exchange, request.timeout_seconds, 15000);
    }
    if (!request.proxy.empty()) exchange.proxy = "http://" + request.proxy;
    exchange.follow_redirects = !request.forbid_redirect;
    if (!request.proxy.empty() && !request.proxy_user.empty()) {
        // As proxy credentials these also go out as a Basic
        // Proxy-Authorization line.
        if (request.credentials_for_proxy) {
            exchange.proxy_user = request.proxy_user;
            exchange.proxy_password = request.proxy_password;
        } else {
            exchange.server_user = request.proxy_user;
            exchange.server_password = request.proxy_password;
        }
    }

    std::string sent_cookies;
    if (request.cookies) {
        sent_cookies = *request.cookies;
        if (!sent_cookies.empty() && contains_ignoring_case(sent_cookies, "Cookie:"))
            sent_cookies = without_cookie_prefix(sent_cookies);
        exchange.header_lines.push_back(header_line("Cookie", sent_cookies));
    }
    const std::string block = build_header_block(request);
    if (find_text(block, "\r\n") < 0) {
        if (!header_line_name(block).empty())
            exchange.header_lines.push_back(
                header_line(header_line_name(block), header_line_value(block)));
    } else {
        for (const std::string& line : header_block_lines(block)) {
            const std::string name = header_line_name(line);
            const std::string value = header_line_value(line);
            if (name.empty() || (name == "Connection" && value == "keep-alive")) continue;
            exchange.header_lines.push_back(header_line(name, value));
        }
    }
    exchange.body = transport_body(request);

    // A failed exchange (a cut body included) leaves everything empty and the
    // status 0.
    TransportResponse response = transport_exchange(exchange);
    result.body = std::move(response.body);
    result.response_headers = text_from_bytes(response.headers);
    result.status_code = static_cast<int>(response.status);
    result.cookies_out = collect_set_cookies(result.response_headers);
    if (request.merge_cookies && request.cookies)
        result.cookies_out = merge_cookie_texts(sent_cookies, result.cookies_out);
    return result.body;
}

}  // namespace velmora
