// The option and result records shared by the three request forms
// (http_fetch_winhttp, http_fetch_object, http_fetch_internet).
#pragma once

#include <optional>
#include <string>

namespace velmora {

// The verb codes are fixed: callers pass them as numbers and tests compare
// them. A value outside 0..7 (HttpMethod{8}, HttpMethod{-1}) is sent as GET.
enum class HttpMethod : int {
    get = 0,
    post = 1,
    head = 2,
    put = 3,
    options = 4,
    delete_ = 5,
    trace = 6,
    connect = 7,
};
// An out-of-range code as HttpMethod::get, any other as it is.
HttpMethod known_method(HttpMethod method);
const char* http_verb(HttpMethod method);

struct HttpRequest {
    std::string url;
    HttpMethod method = HttpMethod::get;
    std::string post_text;
    // Not given and given-as-empty differ for the object and internet forms.
    std::optional<std::string> cookies;
    std::string extra_headers;  // lines joined by CR LF
    bool forbid_redirect = false;
    std::string server_user;
    std::string server_password;
    std::string proxy;  // "host:port"
    std::string proxy_user;
    std::string proxy_password;
    int timeout_seconds = 0;
    bool merge_cookies = true;
    bool complete_headers = true;
    std::string post_bytes;  // sent instead of post_text when not empty
    bool normalise_header_names = true;
    bool credentials_for_proxy = true;
    bool proxy_socks = false;
};

struct HttpResult {
    std::string text;  // body as program text (WinHTTP form)
    std::string body;  // body bytes as received
    std::string cookies_out;
    std::string response_headers;  // status line first, CR LF line ends
    std::string status_text;       // "200 OK", or a numbered failure message
    int status_code = 0;
    std::string location;
};

}  // namespace velmora
