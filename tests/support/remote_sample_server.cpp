// The sample-source server of the Windows suites: the same class as on
// Linux, its servers run by `sample-sources --control` on the Linux side of
// the machine (no OpenSSL is built for Windows here), which this file asks
// over plain HTTP on loopback. Wine shows the Linux root as drive Z:, so the
// certificate file keeps its path behind that drive letter.
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/file_io.h"
#include "sample_source_server.h"
#include "support/loopback_socket.h"

namespace velmora {
namespace {

using testing::Socket;

std::string percent_encoded(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

int control_port() {
    static const int port = [] {
        const auto text = read_whole_file(VELMORA_SAMPLE_CONTROL_FILE);
        return text ? std::atoi(text->c_str()) : 0;
    }();
    return port;
}

// POSTs `body` to the control's `command`; the reply's body, or nothing
// when the control is unreachable or refuses.
std::pair<bool, std::string> ask(const std::string& command, const std::string& body = {}) {
    const Socket s = testing::connect_to_loopback(control_port());
    if (s == -1) return {false, {}};
    const std::string request = "POST " + command +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                "Content-Type: application/octet-stream\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    size_t sent = 0;
    while (sent < request.size()) {
        const long n = testing::send_some(s, request.data() + sent, request.size() - sent);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    std::string reply;
    char buffer[65536];
    for (long got; (got = testing::receive_some(s, buffer, sizeof buffer)) > 0;)
        reply.append(buffer, static_cast<size_t>(got));
    testing::close_socket(s);
    const size_t head_end = reply.find("\r\n\r\n");
    if (reply.rfind("HTTP/1.1 200", 0) != 0 || head_end == std::string::npos) return {false, {}};
    return {true, reply.substr(head_end + 4)};
}

}  // namespace

struct SampleSourceServer::State {
    int id = 0;
    int port = 0;
    std::string ca_file;

    std::string command(const std::string& name, const std::string& route = {}) const {
        std::string text = "/" + name + "?id=" + std::to_string(id);
        if (!route.empty()) text += "&route=" + percent_encoded(route);
        return text;
    }
};

SampleSourceServer::SampleSourceServer(std::filesystem::path) : state_(std::make_unique<State>()) {
    // The control serves the fixtures of this same tree.
    const auto [made, id] = ask("/new");
    state_->id = made ? std::atoi(id.c_str()) : 0;
}

SampleSourceServer::~SampleSourceServer() {
    if (state_->id) ask(state_->command("delete"));
}

bool SampleSourceServer::start(int port) {
    if (!state_->id || state_->port) return false;
    const auto [started, reply] = ask(state_->command("start") + "&port=" + std::to_string(port));
    if (!started) return false;
    const size_t newline = reply.find('\n');
    state_->port = std::atoi(reply.c_str());
    state_->ca_file = "Z:" + reply.substr(newline + 1);
    return state_->port > 0 && newline != std::string::npos;
}

void SampleSourceServer::stop() {
    if (!state_->port) return;
    ask(state_->command("stop"));
    state_->port = 0;
    state_->ca_file.clear();
}

int SampleSourceServer::port() const {
    return state_->port;
}

std::string SampleSourceServer::ca_file() const {
    return state_->ca_file;
}

void SampleSourceServer::set_reply(std::string route, std::string bytes) {
    ask(state_->command("set_reply", route), bytes);
}

void SampleSourceServer::set_reply_sequence(std::string route, std::vector<std::string> replies) {
    std::string body;
    for (const std::string& reply : replies) body += std::to_string(reply.size()) + "\n" + reply;
    ask(state_->command("set_reply_sequence", route), body);
}

void SampleSourceServer::set_reply_delay(std::string route, int milliseconds) {
    ask(state_->command("set_reply_delay", route) + "&ms=" + std::to_string(milliseconds));
}

void SampleSourceServer::cut_reply_after(std::string route, std::size_t bytes) {
    ask(state_->command("cut_reply_after", route) +
        "&bytes=" + (bytes == std::string::npos ? std::string("all") : std::to_string(bytes)));
}

std::string SampleSourceServer::last_request(std::string route) {
    return ask(state_->command("last_request", route)).second;
}

}  // namespace velmora
