// clang-format off
#include <windows.h>  // before every other Windows header
// clang-format on
#include "update/download_transfer.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "net/certificate_check_win32.h"
#include "net/http_transport.h"
#include "net/winhttp_handles_win32.h"

namespace velmora {
namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kConnectTimeoutMs = 60000;
constexpr DWORD kReadChunk = 256 * 1024;
constexpr std::size_t kMaxHeaderBytes = 1u << 20;
// How often the waiting thread looks at the floor speed.
constexpr auto kWatchPeriod = std::chrono::milliseconds(100);

// `path` without its "." and ".." segments (RFC 3986, 5.2.4).
std::string without_dot_segments(std::string_view path) {
    std::string output;
    while (!path.empty()) {
        if (path.rfind("../", 0) == 0) {
            path.remove_prefix(3);
        } else if (path.rfind("./", 0) == 0) {
            path.remove_prefix(2);
        } else if (path.rfind("/./", 0) == 0) {
            path.remove_prefix(2);
        } else if (path == "/.") {
            path = "/";
        } else if (path.rfind("/../", 0) == 0 || path == "/..") {
            path = path.size() == 3 ? std::string_view("/") : path.substr(3);
            const std::size_t slash = output.rfind('/');
            output.resize(slash == std::string::npos ? 0 : slash);
        } else if (path == "." || path == "..") {
            path = {};
        } else {
            const std::size_t next = path.find('/', 1);
            const std::size_t length = next == std::string_view::npos ? path.size() : next;
            output.append(path.substr(0, length));
            path.remove_prefix(length);
        }
    }
    return output;
}

// `location` of a reply to `base` as an absolute address, the way a browser
// reads it: an address with a scheme as it stands, else relative to `base`;
// empty for an empty one.
std::string absolute_location(const std::string& base, const std::string& location) {
    if (location.empty()) return {};
    const std::size_t scheme_end = location.find(':');
    if (scheme_end != std::string::npos && scheme_end > 0 &&
        location.find_first_of("/?#") > scheme_end &&
        std::all_of(location.begin(), location.begin() + static_cast<std::ptrdiff_t>(scheme_end),
                    [](char c) {
                        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' ||
                               c == '-' || c == '.';
                    }))
        return location;
    const std::size_t authority = base.find("://");
    if (authority == std::string::npos) return {};
    if (location.rfind("//", 0) == 0) return base.substr(0, authority + 1) + location;
    const std::size_t path = std::min(base.find_first_of("/?#", authority + 3), base.size());
    const std::string origin = base.substr(0, path);
    // The path's dot segments go; its query stays as it is.
    const auto resolved = [&origin](const std::string& reference) {
        const std::size_t query = std::min(reference.find_first_of("?#"), reference.size());
        return origin + without_dot_segments(reference.substr(0, query)) + reference.substr(query);
    };
    if (location.front() == '/') return resolved(location);
    std::string rest = base.substr(path);
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (location.front() == '?') return origin + rest + location;
    if (location.front() == '#') return base.substr(0, base.find('#')) + location;
    const std::size_t slash = rest.rfind('/');
    return resolved((slash == std::string::npos ? "/" : rest.substr(0, slash + 1)) + location);
}

// One request, shared by the thread that makes it (with WinHTTP's blocking
// calls) and the download's thread that waits for it. A stop, or a body
// below the floor speed, abandons it: the request handle is closed from the
// waiting thread, which is how a blocked WinHTTP call is ended, and the
// receiver is never touched again, however long the request thread takes.
struct Exchange {
    std::string url;
    DownloadLimits limits;

    std::mutex mutex;
    std::condition_variable changed;
    TransferReceiver* receiver = nullptr;  // null once abandoned
    HINTERNET request = nullptr;           // open until closed under the mutex
    bool finished = false;
    std::int64_t received = 0;
    TransferResult result;

    // The extra CA file check of the request's status callback.
    std::string ca_file;
    std::string host;
    bool rejected = false;

    void close_request() {
        if (request) WinHttpCloseHandle(request);
        request = nullptr;
    }

    // Whether the request handle is still this exchange's. Asked before each
    // call with it, so a handle closed by the waiting thread (whose value
    // WinHTTP may hand out again) is not used; a close that comes while a
    // call runs is what ends that call.
    bool still_open() {
        std::lock_guard lock(mutex);
        return request != nullptr && receiver != nullptr;
    }
};

void CALLBACK on_status(HINTERNET request, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
    if (status != WINHTTP_CALLBACK_STATUS_SENDING_REQUEST || context == 0) return;
    auto* exchange = reinterpret_cast<Exchange*>(context);
    if (exchange->ca_file.empty()) return;
    if (!server_certificate_rejected(request, exchange->ca_file, exchange->host)) return;
    // An untrusted server gets no byte of the request.
    std::lock_guard lock(exchange->mutex);
    exchange->rejected = true;
    if (exchange->request == request) exchange->close_request();
}

// The request thread's part: everything up to the end of the body.
TransferEnd exchange_bytes(Exchange& exchange) {
    UrlParts parts;
    if (!split_http_url(exchange.url, parts)) return TransferEnd::failed;
    const std::wstring agent = wide_of_utf8(kDownloadUserAgent);
    // Direct, whatever the system's proxy settings say.
    WinHttpHandle session(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                                      WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return TransferEnd::failed;
    // A server silent for the floor seconds is below the floor speed anyway.
    const DWORD silence = static_cast<DWORD>(
        std::clamp<long>(std::max(1L, exchange.limits.floor_seconds), 1, INT_MAX / 1000) * 1000);
    WinHttpSetTimeouts(session.get(), kConnectTimeoutMs, kConnectTimeoutMs, silence, silence);
    const std::wstring host = wide_of_utf8(parts.host);
    WinHttpHandle connection(
        WinHttpConnect(session.get(), host.c_str(), static_cast<INTERNET_PORT>(parts.port), 0));
    if (!connection) return TransferEnd::failed;
    const std::wstring path = wide_of_utf8(parts.path_and_query);
    // HTTP/1.1 (WinHTTP's default version), no Accept line, the path as given.
    HINTERNET request =
        WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                           WINHTTP_DEFAULT_ACCEPT_TYPES,
                           (parts.secure ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_ESCAPE_DISABLE |
                               WINHTTP_FLAG_ESCAPE_DISABLE_QUERY);
    if (!request) return TransferEnd::failed;
    {
        std::lock_guard lock(exchange.mutex);
        exchange.request = request;
        if (!exchange.receiver) {
            exchange.close_request();
            return TransferEnd::stopped;
        }
    }
    // The wait for the reply's head has a time-out of its own, which
    // WinHttpSetTimeouts leaves alone (Wine waits for ever by default).
    DWORD option = silence;
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &option, sizeof option);
    option = WINHTTP_DISABLE_COOKIES;
    WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &option, sizeof option);
    // Each hop is the caller's to allow.
    option = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &option, sizeof option);
    exchange.ca_file = prepare_server_certificate_check(request, parts.secure);
    exchange.host = parts.host;
    if (!exchange.ca_file.empty())
        WinHttpSetStatusCallback(request, on_status, WINHTTP_CALLBACK_FLAG_SEND_REQUEST, 0);
    static const wchar_t kRange[] = L"Range:bytes=0-";
    if (!WinHttpAddRequestHeaders(request, kRange, static_cast<DWORD>(wcslen(kRange)),
                                  WINHTTP_ADDREQ_FLAG_ADD))
        return TransferEnd::failed;
    if (!exchange.still_open() ||
        !WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, nullptr, 0, 0,
                            reinterpret_cast<DWORD_PTR>(&exchange)))
        return TransferEnd::failed;
    if (!exchange.still_open() || !WinHttpReceiveResponse(request, nullptr) ||
        !exchange.still_open())
        return TransferEnd::failed;

    DWORD size = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        nullptr, &size, WINHTTP_NO_HEADER_INDEX);
    if (size == 0 || size / sizeof(wchar_t) > kMaxHeaderBytes) return TransferEnd::failed;
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                             raw.data(), &size, WINHTTP_NO_HEADER_INDEX))
        return TransferEnd::failed;
    raw.resize(size / sizeof(wchar_t));
    const std::string headers = latin1_of_wide(raw);
    std::string location;
    size = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, nullptr,
                        &size, WINHTTP_NO_HEADER_INDEX);
    if (size > 0 && size / sizeof(wchar_t) <= kMaxHeaderBytes) {
        std::wstring wide(size / sizeof(wchar_t) + 1, L'\0');
        if (WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                                wide.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
            wide.resize(size / sizeof(wchar_t));
            location = absolute_location(exchange.url, latin1_of_wide(wide));
        }
    }
    {
        std::lock_guard lock(exchange.mutex);
        if (!exchange.receiver) return TransferEnd::stopped;
        exchange.result.location = std::move(location);
        for (std::size_t at = 0; at < headers.size();) {
            std::size_t end = headers.find("\r\n", at);
            if (end == std::string::npos) end = headers.size();
            if (end > at)
                exchange.receiver->header_line(std::string_view(headers).substr(at, end - at));
            at = end + 2;
        }
    }
    std::unique_ptr<char[]> buffer(new char[kReadChunk]);
    for (;;) {
        // What has arrived, so a slow body is handed over as it comes
        // instead of once a whole buffer is full.
        DWORD available = 0;
        if (!exchange.still_open() || !WinHttpQueryDataAvailable(request, &available))
            return TransferEnd::failed;
        if (available == 0) return TransferEnd::completed;
        DWORD got = 0;
        if (!exchange.still_open() ||
            !WinHttpReadData(request, buffer.get(), std::min(available, kReadChunk), &got))
            return TransferEnd::failed;
        if (got == 0) return TransferEnd::completed;
        std::lock_guard lock(exchange.mutex);
        if (!exchange.receiver) return TransferEnd::stopped;
        exchange.received += got;
        if (!exchange.receiver->body(buffer.get(), got)) return TransferEnd::failed;
    }
}

void run_exchange(std::shared_ptr<Exchange> exchange) {
    const TransferEnd end = exchange_bytes(*exchange);
    std::lock_guard lock(exchange->mutex);
    exchange->result.end = exchange->rejected ? TransferEnd::failed : end;
    exchange->close_request();
    exchange->finished = true;
    exchange->changed.notify_all();
}

}  // namespace

TransferResult run_transfer(const std::string& url, const DownloadLimits& limits,
                            TransferReceiver& receiver, TransferStop& stop) {
    auto exchange = std::make_shared<Exchange>();
    exchange->url = url;
    exchange->limits = limits;
    exchange->receiver = &receiver;
    try {
        std::thread(run_exchange, exchange).detach();
    } catch (...) {
        return {};
    }
    // The wake takes no lock: a stop may be requested from inside the
    // receiver, while the request thread holds the mutex. The wait below
    // looks again within a period anyway.
    stop.set_wake([exchange] { exchange->changed.notify_all(); });
    const long floor_seconds = std::max(1L, limits.floor_seconds);
    const std::int64_t floor_bytes =
        static_cast<std::int64_t>(std::max(1L, limits.floor_bytes_per_second)) * floor_seconds;
    auto window_start = Clock::now();
    std::int64_t window_bytes = 0;
    TransferResult result;
    std::unique_lock lock(exchange->mutex);
    for (;;) {
        exchange->changed.wait_for(lock, kWatchPeriod,
                                   [&] { return exchange->finished || stop.requested(); });
        if (exchange->finished) {
            result = exchange->result;
            break;
        }
        const bool stopped = stop.requested();
        bool too_slow = false;
        if (!stopped && Clock::now() - window_start >= std::chrono::seconds(floor_seconds)) {
            too_slow = exchange->received - window_bytes < floor_bytes;
            window_start = Clock::now();
            window_bytes = exchange->received;
        }
        if (stopped || too_slow) {
            exchange->receiver = nullptr;
            exchange->close_request();
            result.end = stopped ? TransferEnd::stopped : TransferEnd::failed;
            break;
        }
    }
    lock.unlock();
    stop.clear_wake();
    return result;
}

}  // namespace velmora
