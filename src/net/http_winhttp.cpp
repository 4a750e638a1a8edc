#include "net/http_winhttp.h"

#include <algorithm>

#include "data/program_text.h"
#include "data/regex_matcher.h"
#include "net/encodings.h"
#include "net/header_ops.h"
#include "net/http_common.h"
#include "net/http_transport.h"
#include "net/message_pump.h"

namespace velmora {
namespace {

std::string fail(HttpResult& result, const std::string& text) {
    result.status_text = text;
    pump_messages();
    return {};
}

std::string build_header_block(const HttpRequest& request) {
    struct DefaultLine {
        const char* searched;
        const char* line;
        bool post_only;
    };
    static const DefaultLine kDefaults[] = {
        {"User-Agent: ",
         "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n",
         false},
        {"Accept: ", "Accept: text/html, application/xhtml+xml, */*\r\n", false},
        {"Accept-Encoding: ", "Accept-Encoding: identity\r\n", false},
        {"Accept-Language: ", "Accept-Language: zh-cn\r\n", false},
        {"Content-Type:", "Content-Type: application/x-www-form-urlencoded\r\n", true},
        {"Cache-Control: ", "Cache-Control: no-cache\r\n", false},
    };
    std::string block = request.extra_headers.empty() ? "" : request.extra_headers + "\r\n";
    if (request.complete_headers) {
        for (const DefaultLine& entry : kDefaults) {
            if (entry.post_only && request.method != HttpMethod::post) continue;
            if (!contains_ignoring_case(block, entry.searched)) block += entry.line;
        }
    }
    if (request.normalise_header_names) block = capitalise_header_names(block);
    if (find_text(block, "Connection") > 0 && header_value(block, "Connection") == "keep-alive")
        block = replace_text(block, "Connection: keep-alive\r\n", "");
    const std::string cookies = request.cookies.value_or("");
    if (!contains_ignoring_case(block, "Cookie:") && !cookies.empty()) {
        block += "\r\n";
        if (!contains_ignoring_case(cookies, "Cookie:")) block += "Cookie: ";
        block += cookies + "\r\n";
    }
    return block;
}

void read_header_lines(std::string_view block, HttpResult& result) {
    for (const std::string& line : split_text(block, "\r\n")) {
        if (line.size() >= 10 && find_text(line.substr(0, 10), "Location: ", 1, true) == 1)
            result.location = line.substr(10);
        pump_messages();
    }
}

// A page that declares a charset other than GBK's names within its first
// 1024 bytes is decoded from it; an unknown name leaves the bytes as they are.
void decode_declared_charset(HttpResult& result) {
    RegexMatcher matcher;
    if (!matcher.execute("<meta.+?charset=[^\\w]?([-\\w]+)", result.text.substr(0, 1024))) return;
    const std::string charset = matcher.submatch(1, 1);
    if (charset.empty() || charset == "gbk" || charset == "gb2312") return;
    const std::string decoded = stream_recode(result.body, charset, "GBK");
    if (!decoded.empty()) result.text = text_from_bytes(decoded);
}

}  // namespace

std::string http_fetch_winhttp(const HttpRequest& request, HttpResult& result) {
    UrlParts url;
    if (!split_http_url(request.url, url)) return fail(result, VELMORA_GBK("701 解析URL地址失败!"));

    TransportRequest exchange;
    exchange.verb = http_verb(request.method);
    exchange.url = request.url;
    if (!request.proxy.empty()) exchange.proxy = "http://" + request.proxy;
    apply_form_timeout(exchange, request.timeout_seconds, 30000);
    if (!request.server_user.empty() && !request.server_password.empty()) {
        exchange.server_user = request.server_user;
        exchange.server_password = request.server_password;
    }
    if (!request.proxy_user.empty() && !request.proxy_password.empty()) {
        exchange.proxy_user = request.proxy_user;
        exchange.proxy_password = request.proxy_password;
    }
    exchange.follow_redirects = !request.forbid_redirect;

    const std::string block = build_header_block(request);
    exchange.header_lines = header_block_lines(block);
    for (const std::string& line : exchange.header_lines) {
        if (line.find(':') == std::string::npos)
            return fail(result, VELMORA_GBK("710 设置协议头失败!"));
    }
    exchange.body = transport_body(request);

    TransportResponse response = transport_exchange(exchange);
    switch (response.stage) {
        case TransportStage::bad_url:
            return fail(result, VELMORA_GBK("701 解析URL地址失败!"));
        case TransportStage::send_failed:
            return fail(result, VELMORA_GBK("711 发送请求失败!"));
        case TransportStage::certificate_failed:
            return fail(result, VELMORA_GBK("忽略错误/证书错误  失败！"));
        case TransportStage::no_response:
            return fail(result, VELMORA_GBK("712 服务器未响应!"));
        case TransportStage::read_failed:
            // A body cut short (broken off, stalled, over the size cap) is
            // no page: nothing of it is handed on.
            return fail(result, VELMORA_GBK("713 读取数据失败!"));
        case TransportStage::completed:
            break;
    }
    pump_messages();

    result.response_headers = text_from_bytes(response.headers);
    const std::string& headers = result.response_headers;
    if (headers.size() >= 10) {
        const int line_end = find_text(headers, "\r\n", 10);
        result.status_text = headers.substr(
            9, line_end > 0 ? static_cast<size_t>(line_end - 10) : std::string::npos);
    }
    result.cookies_out = collect_set_cookies(headers);
    read_header_lines(headers, result);
    const std::string sent_cookies = request.cookies.value_or("");
    if (request.merge_cookies && !sent_cookies.empty())
        result.cookies_out = merge_cookie_texts(sent_cookies, result.cookies_out);
    result.body = std::move(response.body);
    result.text = text_from_bytes(result.body);

    decode_declared_charset(result);
    pump_messages();
    return result.text;
}

}  // namespace velmora
