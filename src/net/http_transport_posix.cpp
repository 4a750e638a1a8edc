#include "net/http_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "net/curl_library.h"
#include "net/tls_trust.h"

namespace velmora {
namespace {

constexpr std::size_t kMaxHeaderBytes = 1u << 20;

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

struct EasyCloser {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListCloser {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlCloser {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct Exchange {
    CURL* handle = nullptr;
    std::string headers;
    std::string body;
    std::size_t max_body = 0;
    bool got_status_line = false;
    bool headers_complete = false;  // the last block reached its empty line
    bool body_too_large = false;
    bool body_sized = false;  // room for a stated length was taken
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    const std::size_t length = size * count;
    // Each new status line starts the block of a new response (redirects,
    // 100 Continue, a proxy's CONNECT reply): only the last one is kept.
    if (length >= 5 && std::string_view(data, 5) == "HTTP/") {
        exchange->headers.clear();
        exchange->got_status_line = true;
        exchange->headers_complete = false;
    }
    if (exchange->headers.size() + length > kMaxHeaderBytes) return 0;
    exchange->headers.append(data, length);
    if (exchange->got_status_line && std::string_view(data, length) == "\r\n")
        exchange->headers_complete = true;
    return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    const std::size_t length = size * count;
    const std::size_t room =
        exchange->max_body - std::min(exchange->max_body, exchange->body.size());
    if (length > room) {
        // 0 aborts: the reply is too large, and a cut body is no reply.
        exchange->body_too_large = true;
        return 0;
    }
    if (!exchange->body_sized) {
        // Room for the whole stated length at once: growing step by step
        // would hold the old and the new buffer together and copy each time.
        // A length beyond the cap is not believed, and pages never written
        // cost no memory if the server sends less.
        exchange->body_sized = true;
        curl_off_t stated = -1;
        if (curl_easy_getinfo(exchange->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &stated) ==
                CURLE_OK &&
            stated > 0 && static_cast<std::size_t>(stated) <= exchange->max_body)
            exchange->body.reserve(static_cast<std::size_t>(stated));
    }
    exchange->body.append(data, length);
    return length;
}

bool has_header(const std::vector<std::string>& lines, std::string_view name) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        if (line.size() <= name.size() || (line[name.size()] != ':')) return false;
        return std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
        });
    });
}

// curl drops a "Name:" line with no value; "Name;" is its way to send one.
std::string curl_header_line(const std::string& line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) return line;
    if (line.find_first_not_of(' ', colon + 1) == std::string::npos)
        return line.substr(0, colon) + ";";
    return line;
}

// GET and POST go out as curl's own methods, so that a 301, 302 or 303
// answer to a POST is followed by a GET without body while 307 and 308 keep
// POST and body. A custom verb is only a text to curl: one that carries a
// body keeps it on every redirect rather than going out without it.
void set_method(CURL* h, const TransportRequest& request) {
    const std::string& verb = request.verb;
    const auto set_body = [&] {
        // curl reads the bytes in place: they are the request's own.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         curl_off_t(request.body ? request.body->size() : 0));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body ? request.body->data() : "");
    };
    if (verb == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        set_body();
        curl_easy_setopt(h, CURLOPT_POSTREDIR, 0L);
        return;
    }
    if (!request.body && verb == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        return;
    }
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, verb.c_str());
    if (verb == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    if (request.body) {
        set_body();
        curl_easy_setopt(h, CURLOPT_POSTREDIR, long(CURL_REDIR_POST_ALL));
    }
}

long seconds_rounded_up(long milliseconds) {
    return std::max(1L, (milliseconds + 999) / 1000);
}

}  // namespace

bool split_http_url(const std::string& url, UrlParts& parts) {
    ensure_curl_initialised();
    std::unique_ptr<CURLU, UrlCloser> handle(curl_url());
    if (!handle || url.empty()) return false;
    if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
        CURLUE_OK)
        return false;
    auto part = [&](CURLUPart which, unsigned flags, std::string& out) {
        char* value = nullptr;
        if (curl_url_get(handle.get(), which, &value, flags) != CURLUE_OK) return false;
        out = value;
        curl_free(value);
        return true;
    };
    std::string scheme, port, path, query;
    if (!part(CURLUPART_SCHEME, 0, scheme) || !part(CURLUPART_HOST, 0, parts.host)) return false;
    if (scheme != "http" && scheme != "https") return false;
    parts.secure = scheme == "https";
    if (!part(CURLUPART_PORT, CURLU_DEFAULT_PORT, port)) return false;
    parts.port = std::atoi(port.c_str());
    part(CURLUPART_PATH, 0, path);
    parts.path_and_query = path.empty() ? std::string(1, '/') : path;
    if (part(CURLUPART_QUERY, 0, query)) parts.path_and_query += "?" + query;
    return !parts.host.empty();
}

TransportResponse transport_exchange(const TransportRequest& request) {
    ensure_curl_initialised();
    TransportResponse response;
    const std::atomic<bool>* abort = transport_abort_flag();
    if (abort && abort->load()) return response;
    std::unique_ptr<CURL, EasyCloser> curl(curl_easy_init());
    if (!curl) return response;
    CURL* h = curl.get();

    Exchange exchange;
    exchange.handle = h;
    exchange.max_body = request.max_body_bytes;

    // Only the lines we are given: switch off curl's own Accept, Expect and
    // form Content-Type lines unless the caller sends them.
    std::vector<std::string> lines;
    for (const std::string& line : request.header_lines) lines.push_back(curl_header_line(line));
    if (!has_header(request.header_lines, "Accept")) lines.emplace_back("Accept:");
    if (!has_header(request.header_lines, "Expect")) lines.emplace_back("Expect:");
    if ((request.body || request.verb == "POST") &&
        !has_header(request.header_lines, "Content-Type"))
        lines.emplace_back("Content-Type:");
    curl_slist* raw_list = nullptr;
    for (const std::string& line : lines) {
        curl_slist* grown = curl_slist_append(raw_list, line.c_str());
        if (!grown) {
            curl_slist_free_all(raw_list);
            return response;
        }
        raw_list = grown;
    }
    std::unique_ptr<curl_slist, ListCloser> header_list(raw_list);

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    apply_connection_rules(h);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    set_method(h, request);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
    // Our lines go to the server only, never into a proxy's CONNECT.
    curl_easy_setopt(h, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
    if (!request.user_agent.empty())
        curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(h, CURLOPT_PROXY, request.proxy.c_str());  // "" means direct
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!request.server_user.empty()) {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(h, CURLOPT_USERNAME, request.server_user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, request.server_password.c_str());
    }
    if (!request.proxy_user.empty()) {
        curl_easy_setopt(h, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, request.proxy_user.c_str());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, request.proxy_password.c_str());
    }
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, request.connect_timeout_ms);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, seconds_rounded_up(request.stall_timeout_ms));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, request.total_timeout_ms);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
    if (abort) {
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, abort);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }

    const CURLcode code = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    long request_size = 0;
    curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &request_size);

    if (code == CURLE_OK && exchange.headers_complete) {
        response.stage = TransportStage::completed;
    } else if (code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE) {
        response.stage = TransportStage::certificate_failed;
    } else if (exchange.headers_complete) {
        response.stage = TransportStage::read_failed;
    } else if (request_size > 0 || exchange.got_status_line) {
        // Covers a reply that is not HTTP at all and a header block that
        // broke off.
        response.stage = TransportStage::no_response;
    } else if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL) {
        response.stage = TransportStage::bad_url;
    } else {
        response.stage = TransportStage::send_failed;
    }
    if (response.stage != TransportStage::completed) {
        // Nothing of a failed exchange is handed on: a cut body is no reply.
        response.status = 0;
        return response;
    }
    response.headers = std::move(exchange.headers);
    response.body = std::move(exchange.body);
    return response;
}

}  // namespace velmora
