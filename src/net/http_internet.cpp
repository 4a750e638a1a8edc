#include "net/http_internet.h"

#include <algorithm>

#include "data/ascii_text.h"
#include "data/program_text.h"
#include "data/text_extract.h"
#include "net/header_ops.h"
#include "net/http_common.h"
#include "net/http_transport.h"

namespace velmora {
namespace {

const char kDefaultAgent[] = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// The address split the way this form does it: its own scheme, host, port
// and path rules rather than a full URL parser.
std::string connection_url(const std::string& url, bool secure) {
    const std::string lowered = lower_ascii(url);
    size_t host_start = 0;
    if (lowered.rfind("https://", 0) == 0) {
        host_start = 8;
    } else if (lowered.rfind("http://", 0) == 0) {
        host_start = 7;
    }
    const size_t slash = url.find('/', host_start);
    std::string host_and_port = lowered.substr(
        host_start, slash == std::string::npos ? std::string::npos : slash - host_start);
    int port = lowered.rfind("https", 0) == 0 ? 443 : 80;
    const size_t colon = host_and_port.rfind(':');
    if (colon != std::string::npos && host_and_port.find(']', colon) == std::string::npos) {
        port = leading_integer(host_and_port.substr(colon + 1));
        host_and_port.resize(colon);
    }
    const std::string path = slash == std::string::npos ? "/" : url.substr(slash);
    return std::string(secure ? "https://" : "http://") + host_and_port + ":" +
           std::to_string(port) + path;
}

std::string session_agent(const std::string& block) {
    if (!contains_ignoring_case(block, "User-Agent:")) return kDefaultAgent;
    std::string agent = trim_blanks(text_between(block + "\r\n", "User-Agent:", "\r\n"));
    return agent.empty() ? header_line_value(block) : agent;
}

}  // namespace

std::string http_fetch_internet(const HttpRequest& request, HttpResult& result) {
    http_fetch_internet_into(request, result);
    return result.body;
}

void http_fetch_internet_into(const HttpRequest& request, HttpResult& result) {
    std::string block = request.extra_headers;
    if (request.normalise_header_names) block = capitalise_header_names(block);
    const bool secure = lower_ascii(request.url.substr(0, 8)) == "https://";

    TransportRequest exchange;
    exchange.verb = http_verb(request.method);
    exchange.url = connection_url(request.url, secure);
    // The session agent only names the request when the caller sent no
    // User-Agent line of its own; that line stays in the block.
    if (!contains_ignoring_case(block, "User-Agent:")) exchange.user_agent = session_agent(block);
    if (!request.proxy.empty())
        exchange.proxy = (request.proxy_socks ? "socks4a://" : "http://") + request.proxy;
    exchange.follow_redirects = !request.forbid_redirect;
    // This form sets no time-outs of its own; a silent server must not hold
    // the caller forever.
    exchange.connect_timeout_ms = 30000;
    exchange.stall_timeout_ms = 60000;
    exchange.total_timeout_ms = 300000;

    if (request.complete_headers) {
        if (block.empty()) block = "Accept: */*";
        if (!contains_ignoring_case(block, "Accept:")) block += "\r\nAccept: */*";
        if (!contains_ignoring_case(block, "Referer:")) block += "\r\nReferer: " + request.url;
        if (!contains_ignoring_case(block, "Accept-Language:"))
            block += "\r\nAccept-Language: zh-cn";
        if (request.method == HttpMethod::post && !contains_ignoring_case(block, "Content-Type:"))
            block += "\r\nContent-Type: application/x-www-form-urlencoded";
    }
    const std::string cookies = request.cookies.value_or("");
    if (!cookies.empty()) {
        block += find_text(cookies, "Cookie:") > 0 ? "\r\n" : "\r\nCookie: ";
        block += cookies;
    }
    exchange.header_lines = header_block_lines(block);
    // This form sends no body with GET.
    if (known_method(request.method) != HttpMethod::get) exchange.body = transport_body(request);

    // A failed exchange (a cut body included) gives no bytes.
    TransportResponse response = transport_exchange(exchange);
    result.body = std::move(response.body);
    // The whole block, however long: a fixed buffer would lose the cookies of
    // a long one.
    result.response_headers = text_from_bytes(response.headers);
    result.cookies_out = collect_set_cookies(result.response_headers);
    if (request.merge_cookies && request.cookies)
        result.cookies_out = merge_cookie_texts(*request.cookies, result.cookies_out);
}

}  // namespace velmora
