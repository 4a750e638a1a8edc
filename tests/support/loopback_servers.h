// Real servers on 127.0.0.1 for the network tests: a raw TCP server that
// records the exact request bytes and answers with whatever a test scripts,
// and a self-signed certificate for cpp-httplib's HTTPS server.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include "self_signed_certificate.h"
#endif

namespace velmora::testing {

// What the raw server does with one connection once it has read a request.
struct RawReply {
    std::string bytes;          // written as is
    bool stay_silent = false;   // after `bytes`, write nothing and hold the connection open
    bool endless_body = false;  // after `bytes`, stream zeros until the peer goes
    // After `bytes`: `paced_body` in `pieces` parts, each after `pause_ms`.
    std::string paced_body{};
    int pieces = 1;
    int pause_ms = 0;
    // After `bytes` (and any paced body): an "x" every `drip_ms` until the
    // peer goes.
    int drip_ms = 0;
};

class RawHttpServer {
  public:
    using Responder = std::function<RawReply(const std::string& request)>;

    explicit RawHttpServer(Responder responder);
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::string last_request() const {
        std::lock_guard lock(mutex_);
        return requests_.empty() ? std::string() : requests_.back();
    }

    // "HTTP/1.1 <status>" with the given header lines and body, and the
    // Content-Length that fits.
    static std::string reply(const std::string& status, const std::string& headers,
                             const std::string& body);

  private:
    void serve();
    void handle(std::intptr_t client);

    Responder responder_;
    std::intptr_t listener_ = -1;  // a socket (support/loopback_socket.h)
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

#ifndef _WIN32
// The certificate generator the sample-source server uses, under the name
// the network tests know (Linux only: no OpenSSL is built for Windows here).
using velmora::SelfSignedCertificate;
#endif

// The request's header lines (without the request line), in order. On
// Windows, in the order libcurl would send them: Host first, and without the
// "Connection: Keep-Alive" line WinHTTP adds of its own.
std::vector<std::string> request_header_lines(const std::string& request);
std::string request_line(const std::string& request);
std::string request_body(const std::string& request);

}  // namespace velmora::testing
