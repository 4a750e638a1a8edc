#include "support/loopback_servers.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>

#include "support/loopback_socket.h"

namespace velmora::testing {
namespace {

size_t content_length(const std::string& head) {
    std::string lowered = head;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t at = lowered.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 17, nullptr, 10);
}

bool send_all(Socket s, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const long n = send_some(s, bytes.data() + sent, bytes.size() - sent);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

void RawHttpServer::serve() {
    while (!stopping_) {
        if (!socket_readable(listener_, 20)) continue;
        const Socket client = accept_client(listener_);
        if (client == -1) continue;
        handle(client);
        close_socket(client);
    }
}

void RawHttpServer::handle(Socket client) {
    std::string request;
    char buffer[65536];
    size_t head_end = std::string::npos;
    while (!stopping_) {
        if (head_end != std::string::npos &&
            request.size() >= head_end + 4 + content_length(request.substr(0, head_end)))
            break;
        if (!socket_readable(client, 20)) continue;
        const long got = receive_some(client, buffer, sizeof buffer);
        if (got <= 0) return;
        request.append(buffer, static_cast<size_t>(got));
        head_end = request.find("\r\n\r\n");
    }
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    const RawReply answer = responder_(request);
    send_all(client, answer.bytes);
    if (answer.stay_silent) {
        while (!stopping_ &&
               !(socket_readable(client, 20) && receive_some(client, buffer, 1, true) <= 0)) {
        }
        return;
    }
    if (!answer.paced_body.empty()) {
        const size_t pieces = static_cast<size_t>(std::max(1, answer.pieces));
        const size_t piece = answer.paced_body.size() / pieces + 1;
        for (size_t at = 0; at < answer.paced_body.size() && !stopping_; at += piece) {
            std::this_thread::sleep_for(std::chrono::milliseconds(answer.pause_ms));
            if (!send_all(client, answer.paced_body.substr(at, piece))) return;
        }
    }
    if (answer.drip_ms > 0) {
        while (!stopping_ && send_all(client, "x"))
            std::this_thread::sleep_for(std::chrono::milliseconds(answer.drip_ms));
    }
    if (answer.endless_body) {
        const std::string zeros(65536, '0');
        while (!stopping_ && send_all(client, zeros)) {
        }
    }
}

RawHttpServer::RawHttpServer(Responder responder) : responder_(std::move(responder)) {
    listener_ = listen_on_loopback(port_);
    thread_ = std::thread([this] { serve(); });
}

RawHttpServer::~RawHttpServer() {
    stopping_ = true;
    thread_.join();
    if (listener_ != -1) close_socket(listener_);
}

std::string RawHttpServer::reply(const std::string& status, const std::string& headers,
                                 const std::string& body) {
    return "HTTP/1.1 " + status + "\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}

std::vector<std::string> request_header_lines(const std::string& request) {
    std::vector<std::string> lines;
    const size_t head_end = request.find("\r\n\r\n");
    size_t at = request.find("\r\n");
    while (at != std::string::npos && at < head_end) {
        const size_t next = request.find("\r\n", at + 2);
        lines.push_back(request.substr(at + 2, next - at - 2));
        at = next;
    }
#ifdef _WIN32
    // WinHTTP writes Host after the caller's lines and always adds its own
    // keep-alive line; libcurl writes Host first and nothing else.
    const auto host = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("Host: ", 0) == 0;
    });
    if (host != lines.end()) std::rotate(lines.begin(), host, host + 1);
    const auto keep_alive = std::find(lines.begin(), lines.end(), "Connection: Keep-Alive");
    if (keep_alive != lines.end()) lines.erase(keep_alive);
#endif
    return lines;
}

std::string request_line(const std::string& request) {
    return request.substr(0, request.find("\r\n"));
}

std::string request_body(const std::string& request) {
    const size_t head_end = request.find("\r\n\r\n");
    return head_end == std::string::npos ? std::string() : request.substr(head_end + 4);
}

}  // namespace velmora::testing
