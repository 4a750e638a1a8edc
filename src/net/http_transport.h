// The one HTTP(S) transport under the three request forms: a single exchange
// over libcurl with exactly the header lines it is given, HTTP/1.1 with
// verified certificates (net/tls_trust.h). The forms decide
// what to send; this file only moves bytes and reports at which stage a
// failure happened.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

struct TransportRequest {
    std::string verb = "GET";
    std::string url;
    // "Name: value" lines, sent in this order after the request line and Host.
    std::vector<std::string> header_lines;
    std::optional<std::string> body;  // nullopt: no body at all
    bool follow_redirects = true;
    std::string proxy;  // "http://host:port", "socks4a://host:port"; empty: direct
    std::string server_user, server_password;  // Basic, sent when the user is set
    std::string proxy_user, proxy_password;    // Basic to the proxy
    std::string user_agent;                    // empty: no User-Agent line of our own
    long connect_timeout_ms = 30000;
    // Abort when nothing arrives or leaves for this long.
    long stall_timeout_ms = 30000;
    // Hard bound on the whole exchange.
    long total_timeout_ms = 300000;
    std::size_t max_body_bytes = 32u << 20;
};

enum class TransportStage {
    completed,
    bad_url,             // the address could not be used
    send_failed,         // nothing reached the server (resolve, connect, TLS, send)
    certificate_failed,  // the server's certificate is not trusted: nothing was sent
    no_response,         // the request went out but no whole response header came back
    read_failed,         // the body broke off, stalled or was larger than max_body_bytes
};

// Headers, body and status are filled only for a completed exchange: a cut
// or capped body is never handed on.
struct TransportResponse {
    TransportStage stage = TransportStage::send_failed;
    std::string headers;  // the final response's raw header block, CR LF ends
    std::string body;     // the whole body, at most max_body_bytes
    long status = 0;
};

TransportResponse transport_exchange(const TransportRequest& request);

// While one lives, every exchange its thread runs ends soon after `abort` is
// set (checked whenever data moves and about once a second while waiting), as
// a failed exchange that hands nothing on: a superseded fill stops its
// transfer instead of running to its time bound. Scopes nest.
class TransportAbortScope {
  public:
    explicit TransportAbortScope(const std::atomic<bool>& abort);
    ~TransportAbortScope();
    TransportAbortScope(const TransportAbortScope&) = delete;
    TransportAbortScope& operator=(const TransportAbortScope&) = delete;

  private:
    const std::atomic<bool>* previous_;
};

// The flag of this thread's innermost TransportAbortScope; null outside one
// (for the platform's transport).
const std::atomic<bool>* transport_abort_flag();

// Splits "scheme://host:port/path?query"; false when it is not an http or
// https address with a host.
struct UrlParts {
    bool secure = false;
    std::string host;
    int port = 0;
    std::string path_and_query;  // "/" when the address has no path
};
bool split_http_url(const std::string& url, UrlParts& parts);

}  // namespace velmora
