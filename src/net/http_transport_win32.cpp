// clang-format off
#include <windows.h>  // before every other Windows header
// clang-format on
#include "net/http_transport.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>

#include "net/certificate_check_win32.h"
#include "net/tls_trust.h"
#include "net/winhttp_handles_win32.h"

namespace velmora {
namespace {

constexpr std::size_t kMaxHeaderBytes = 1u << 20;
constexpr DWORD kMaxRedirects = 20;

DWORD clamp_ms(long milliseconds) {
    return static_cast<DWORD>(std::clamp<long>(milliseconds, 1, INT_MAX));
}

// What the status callback learns while a request is sent.
struct CertificateCheck {
    std::string ca_file;  // empty: the system store alone, checked by WinHTTP
    std::string host;
    bool rejected = false;
};

// With an extra CA, WinHTTP is told to let an unknown root pass and the chain
// is checked here, once the server's certificate is known and before any byte
// of the request is sent: an untrusted server gets nothing.
void CALLBACK on_status(HINTERNET request, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
    if (status != WINHTTP_CALLBACK_STATUS_SENDING_REQUEST || context == 0) return;
    auto* check = reinterpret_cast<CertificateCheck*>(context);
    if (check->ca_file.empty()) return;
    check->rejected = server_certificate_rejected(request, check->ca_file, check->host);
    if (check->rejected) WinHttpCloseHandle(request);
}

// "http://host:port" (or "host:port") as WinHTTP names a proxy; empty for a
// proxy kind WinHTTP cannot use (SOCKS).
std::wstring proxy_name(const std::string& proxy) {
    std::string_view rest(proxy);
    if (const size_t scheme = rest.find("://"); scheme != std::string_view::npos) {
        std::string lower(rest.substr(0, scheme));
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower != "http") return {};
        rest.remove_prefix(scheme + 3);
    }
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    return wide_of_utf8(rest);
}

TransportStage failure_of_send(DWORD error, const CertificateCheck& check) {
    if (check.rejected) return TransportStage::certificate_failed;
    switch (error) {
        case ERROR_WINHTTP_SECURE_FAILURE:
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        case ERROR_WINHTTP_SECURE_INVALID_CA:
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        case ERROR_WINHTTP_SECURE_INVALID_CERT:
        case ERROR_WINHTTP_SECURE_CERT_REVOKED:
        case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
            return TransportStage::certificate_failed;
        case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
        case ERROR_WINHTTP_INVALID_URL:
            return TransportStage::bad_url;
        default:
            return TransportStage::send_failed;
    }
}

}  // namespace

bool split_http_url(const std::string& url, UrlParts& parts) {
    if (url.empty() || url.size() > 65536) return false;
    const std::wstring wide = wide_of_utf8(url);
    URL_COMPONENTS components{};
    components.dwStructSize = sizeof components;
    components.dwSchemeLength = components.dwHostNameLength = components.dwUrlPathLength =
        components.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &components))
        return false;
    if (components.nScheme != INTERNET_SCHEME_HTTP && components.nScheme != INTERNET_SCHEME_HTTPS)
        return false;
    const auto utf8_of = [](const wchar_t* text, DWORD length) {
        const std::u16string units(text, text + length);
        return encode_from_units(units, "UTF-8");
    };
    parts.secure = components.nScheme == INTERNET_SCHEME_HTTPS;
    parts.host = utf8_of(components.lpszHostName, components.dwHostNameLength);
    parts.port = components.nPort;
    parts.path_and_query = utf8_of(components.lpszUrlPath, components.dwUrlPathLength) +
                           utf8_of(components.lpszExtraInfo, components.dwExtraInfoLength);
    if (parts.path_and_query.empty() || parts.path_and_query.front() != '/')
        parts.path_and_query.insert(0, 1, '/');
    return !parts.host.empty();
}

TransportResponse transport_exchange(const TransportRequest& request) {
    TransportResponse response;
    const std::atomic<bool>* abort = transport_abort_flag();
    const auto aborted = [abort] { return abort && abort->load(); };
    if (aborted()) return response;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(request.total_timeout_ms);

    UrlParts parts;
    if (!split_http_url(request.url, parts)) {
        response.stage = TransportStage::bad_url;
        return response;
    }

    std::wstring proxy;
    if (!request.proxy.empty()) {
        proxy = proxy_name(request.proxy);
        if (proxy.empty()) return response;  // a proxy WinHTTP cannot speak to
    }
    // No User-Agent line of our own unless one is given.
    const std::wstring agent = wide_of_utf8(request.user_agent);
    WinHttpHandle session(WinHttpOpen(
        agent.empty() ? nullptr : agent.c_str(),
        proxy.empty() ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY,
        proxy.empty() ? WINHTTP_NO_PROXY_NAME : proxy.c_str(), WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return response;
    const DWORD stall = clamp_ms(request.stall_timeout_ms);
    WinHttpSetTimeouts(session.get(), clamp_ms(request.connect_timeout_ms),
                       clamp_ms(request.connect_timeout_ms), stall, stall);

    const std::wstring host = wide_of_utf8(parts.host);
    WinHttpHandle connection(
        WinHttpConnect(session.get(), host.c_str(), static_cast<INTERNET_PORT>(parts.port), 0));
    if (!connection) return response;

    const std::wstring verb = wide_of_utf8(request.verb);
    const std::wstring path = wide_of_utf8(parts.path_and_query);
    // The path goes out as given, with no escaping of its own. No refresh
    // flag: WinHTTP keeps no cache, and the flag would only add cache lines
    // the forms did not ask for.
    WinHttpHandle http(WinHttpOpenRequest(connection.get(), verb.c_str(), path.c_str(), nullptr,
                                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                          (parts.secure ? WINHTTP_FLAG_SECURE : 0) |
                                              WINHTTP_FLAG_ESCAPE_DISABLE |
                                              WINHTTP_FLAG_ESCAPE_DISABLE_QUERY));
    if (!http) return response;
    HINTERNET h = http.get();
    // The wait for the reply's head has a time-out of its own, which
    // WinHttpSetTimeouts leaves alone (Wine waits for ever by default).
    DWORD response_wait = stall;
    WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response_wait,
                     sizeof response_wait);

    // Cookies are the forms' business, never remembered here.
    DWORD option = WINHTTP_DISABLE_COOKIES;
    WinHttpSetOption(h, WINHTTP_OPTION_DISABLE_FEATURE, &option, sizeof option);
    option = request.follow_redirects ? WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP
                                      : WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(h, WINHTTP_OPTION_REDIRECT_POLICY, &option, sizeof option);
    option = kMaxRedirects;
    WinHttpSetOption(h, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &option, sizeof option);

    CertificateCheck check;
    check.ca_file = prepare_server_certificate_check(h, parts.secure);
    check.host = parts.host;
    if (!check.ca_file.empty())
        WinHttpSetStatusCallback(h, on_status, WINHTTP_CALLBACK_FLAG_SEND_REQUEST, 0);

    for (const std::string& line : request.header_lines) {
        const std::wstring wide = wide_of_latin1(line);
        if (!WinHttpAddRequestHeaders(h, wide.c_str(), static_cast<DWORD>(wide.size()),
                                      WINHTTP_ADDREQ_FLAG_ADD))
            return response;
    }
    if (!request.server_user.empty()) {
        const std::wstring user = wide_of_utf8(request.server_user);
        const std::wstring password = wide_of_utf8(request.server_password);
        WinHttpSetCredentials(h, WINHTTP_AUTH_TARGET_SERVER, WINHTTP_AUTH_SCHEME_BASIC,
                              user.c_str(), password.c_str(), nullptr);
    }
    if (!request.proxy_user.empty()) {
        const std::wstring user = wide_of_utf8(request.proxy_user);
        const std::wstring password = wide_of_utf8(request.proxy_password);
        WinHttpSetCredentials(h, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC, user.c_str(),
                              password.c_str(), nullptr);
    }

    const std::string* body = request.body ? &*request.body : nullptr;
    if (body && body->size() > UINT_MAX / 2) return response;
    const DWORD body_size = body ? static_cast<DWORD>(body->size()) : 0;
    if (!WinHttpSendRequest(h, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            body && !body->empty() ? const_cast<char*>(body->data()) : nullptr,
                            body_size, body_size, reinterpret_cast<DWORD_PTR>(&check))) {
        const DWORD error = GetLastError();
        // A handle the check closed is released by the callback already.
        if (check.rejected) (void)http.release();
        response.stage = failure_of_send(error, check);
        return response;
    }
    if (!WinHttpReceiveResponse(h, nullptr)) {
        if (check.rejected) {
            (void)http.release();
            response.stage = TransportStage::certificate_failed;
            return response;
        }
        const DWORD error = GetLastError();
        response.stage =
            error == ERROR_WINHTTP_CANNOT_CONNECT || error == ERROR_WINHTTP_NAME_NOT_RESOLVED
                ? TransportStage::send_failed
                : TransportStage::no_response;
        return response;
    }

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        response.stage = TransportStage::no_response;
        return response;
    }
    size = 0;
    WinHttpQueryHeaders(h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr,
                        &size, WINHTTP_NO_HEADER_INDEX);
    if (size == 0 || size / sizeof(wchar_t) > kMaxHeaderBytes) {
        response.stage = TransportStage::no_response;
        return response;
    }
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                             raw.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
        response.stage = TransportStage::no_response;
        return response;
    }
    raw.resize(size / sizeof(wchar_t));
    std::string headers = latin1_of_wide(raw);

    std::string received;
    // Room for the stated length at once, as long as it is within the cap.
    wchar_t length_text[32] = {};
    size = sizeof length_text;
    bool length_stated = false;
    unsigned long long stated = 0;
    if (WinHttpQueryHeaders(h, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                            length_text, &size, WINHTTP_NO_HEADER_INDEX)) {
        length_stated = true;
        stated = std::wcstoull(length_text, nullptr, 10);
        if (stated > 0 && stated <= request.max_body_bytes)
            received.reserve(static_cast<std::size_t>(stated));
    }
    if (request.verb != "HEAD") {
        char buffer[64 * 1024];
        for (;;) {
            if (aborted() || std::chrono::steady_clock::now() >= deadline) {
                response.stage = TransportStage::read_failed;
                return response;
            }
            DWORD got = 0;
            if (!WinHttpReadData(h, buffer, sizeof buffer, &got)) {
                response.stage = TransportStage::read_failed;
                return response;
            }
            if (got == 0) break;
            if (got > request.max_body_bytes - std::min(request.max_body_bytes, received.size())) {
                // A cut body is no reply.
                response.stage = TransportStage::read_failed;
                return response;
            }
            received.append(buffer, got);
        }
        // WinHTTP ends a body quietly when the connection closes early; a
        // body short of its stated length is a broken reply, not a page.
        if (length_stated && received.size() != stated) {
            response.stage = TransportStage::read_failed;
            return response;
        }
    }
    response.stage = TransportStage::completed;
    response.status = static_cast<long>(status);
    response.headers = std::move(headers);
    response.body = std::move(received);
    return response;
}

}  // namespace velmora
