#include "sample_source_server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/file_io.h"
#include "self_signed_certificate.h"

namespace velmora {
namespace {

constexpr char kJson[] = "application/json; charset=utf-8";
constexpr char kHtml[] = "text/html; charset=utf-8";

struct Route {
    bool prefix = false;  // also answers every path below it
    bool echo = false;    // a page built per request around what was asked
    std::string fixture;  // file to load at start; empty for built-in pages
    std::string content_type;
    std::string bytes;
    bool loaded = false;  // bytes hold the fixture or a set_reply
    std::string last_request;
    int delay_ms = 0;                           // held back this long before answering
    std::size_t cut_after = std::string::npos;  // body bytes sent before the connection breaks
    std::vector<std::string> sequence = {};     // replies served in turn, when not empty
    std::size_t served = 0;                     // requests answered from the sequence
};

std::string escape_html(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string page(std::string_view title, std::string_view detail = {}) {
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head><meta charset=\"utf-8\"><title>" +
        std::string(title) + "</title></head>\n<body>\n<h1>" + std::string(title) + "</h1>\n";
    if (!detail.empty()) html += "<p>" + std::string(detail) + "</p>\n";
    return html + "<p>Velmora sample sources (offline)</p>\n</body>\n</html>\n";
}

std::map<std::string, Route> initial_routes() {
    std::map<std::string, Route> routes;
    const auto fixture = [&](const char* path, const char* file, const char* type) {
        routes[path] = Route{false, false, file, type, {}, false, {}};
    };
    fixture("/2/guest/page", "weibo_hot.json", kJson);
    fixture("/board", "baidu_board.html", kHtml);
    fixture("/api/suggest_words/", "toutiao_suggest.json", kJson);
    fixture("/aweme/v1/creator/data/billboard/", "douyin_billboard.json", kJson);
    fixture("/search/", "toutiao_search.html", kHtml);
    const auto builtin = [&](const char* path, bool prefix, bool echo, std::string html) {
        routes[path] = Route{prefix, echo, {}, kHtml, std::move(html), true, {}};
    };
    builtin("/weibo/", true, true, {});
    builtin("/baidu", false, true, {});
    builtin("/hot", false, true, {});
    builtin("/top/summary", false, false, page("微博热搜榜"));
    builtin("/buzz", false, false, page("百度风云榜"));
    builtin("/", false, false, page("今日头条"));
    return routes;
}

std::string request_record(const httplib::Request& request) {
    std::string record = request.method + " " + request.target + "\r\n";
    for (const auto& [name, value] : request.headers) {
        // cpp-httplib files the peer addresses among the headers.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
            name == "LOCAL_PORT")
            continue;
        record += name + ": " + value + "\r\n";
    }
    return record;
}

}  // namespace

struct SampleSourceServer::State {
    std::filesystem::path fixtures;
    mutable std::mutex mutex;
    std::map<std::string, Route> routes = initial_routes();
    // Kept while the server runs: clients name its certificate as their CA.
    std::unique_ptr<SelfSignedCertificate> certificate;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    std::atomic<bool> listen_returned{false};
    int port = 0;

    // The route answering `path`: an exact one, else the longest prefix route.
    Route* find(const std::string& path, std::string* name) {
        if (auto exact = routes.find(path); exact != routes.end()) {
            *name = exact->first;
            return &exact->second;
        }
        Route* best = nullptr;
        for (auto& [route, entry] : routes) {
            if (entry.prefix && path.rfind(route, 0) == 0 && route.size() > name->size()) {
                *name = route;
                best = &entry;
            }
        }
        return best;
    }

    void answer(const httplib::Request& request, httplib::Response& response) {
        int delay_ms = 0;
        answer_now(request, response, delay_ms);
        if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    }

    void answer_now(const httplib::Request& request, httplib::Response& response, int& delay_ms) {
        std::lock_guard lock(mutex);
        std::string name;
        Route* route = find(request.path, &name);
        if (route == nullptr) {
            response.status = 404;
            response.set_content(page("404 Not Found"), kHtml);
            return;
        }
        route->last_request = request_record(request);
        delay_ms = route->delay_ms;
        std::string body = route->bytes;
        if (!route->sequence.empty()) {
            body = route->sequence[std::min(route->served, route->sequence.size() - 1)];
            ++route->served;
        }
        if (route->echo) {
            // What was asked for goes into the page escaped.
            if (name == "/weibo/")
                body = page("微博搜索", escape_html(request.path.substr(name.size())));
            else if (name == "/baidu")
                body = page("百度一下", escape_html(request.get_param_value("wd")));
            else if (name == "/hot")
                body = page("抖音热点", escape_html(request.get_param_value("modal_id")));
        }
        if (route->cut_after < body.size()) {
            // The whole length is announced; the connection breaks after the
            // first cut_after bytes.
            const std::size_t cut = route->cut_after;
            const std::size_t length = body.size();
            response.set_content_provider(
                length, route->content_type,
                [body = std::move(body), cut](size_t offset, size_t, httplib::DataSink& sink) {
                    if (offset >= cut) return false;
                    return sink.write(body.data() + offset, cut - offset);
                });
            return;
        }
        response.set_content(body, route->content_type.c_str());
    }
};

SampleSourceServer::SampleSourceServer(std::filesystem::path fixtures)
    : state_(std::make_unique<State>()) {
    state_->fixtures = std::move(fixtures);
}

SampleSourceServer::~SampleSourceServer() {
    stop();
}

bool SampleSourceServer::start(int port) {
    if (state_->server) return false;
    {
        std::lock_guard lock(state_->mutex);
        for (auto& [path, route] : state_->routes) {
            if (route.loaded || route.fixture.empty()) continue;
            auto bytes = read_whole_file(state_->fixtures / route.fixture);
            if (!bytes) return false;
            route.bytes = std::move(*bytes);
            route.loaded = true;
        }
    }
    auto certificate = std::make_unique<SelfSignedCertificate>();
    if (!certificate->valid()) return false;
    auto server = std::make_unique<httplib::SSLServer>(certificate->certificate.c_str(),
                                                       certificate->key.c_str());
    if (!server->is_valid()) return false;
    // Headers and body leave in separate writes; without this the body
    // waits for the client's delayed acknowledgement (some 40 ms a reply),
    // which no real source shows.
    server->set_tcp_nodelay(true);
    server->Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
        state_->answer(request, response);
    });
    int bound = port;
    if (port == 0) {
        bound = server->bind_to_any_port("127.0.0.1");
        if (bound <= 0) return false;
    } else if (!server->bind_to_port("127.0.0.1", port)) {
        return false;
    }
    state_->listen_returned = false;
    state_->certificate = std::move(certificate);
    state_->server = std::move(server);
    state_->thread = std::thread([this] {
        state_->server->listen_after_bind();
        state_->listen_returned = true;
    });
    // stop() only reaches a server whose accept loop is running.
    while (!state_->server->is_running() && !state_->listen_returned) std::this_thread::yield();
    if (!state_->server->is_running()) {
        stop();
        return false;
    }
    state_->port = bound;
    return true;
}

void SampleSourceServer::stop() {
    if (!state_->server) return;
    state_->server->stop();
    if (state_->thread.joinable()) state_->thread.join();
    state_->server.reset();
    state_->certificate.reset();
    state_->port = 0;
}

int SampleSourceServer::port() const {
    return state_->port;
}

std::string SampleSourceServer::ca_file() const {
    return state_->certificate ? state_->certificate->certificate.string() : std::string();
}

void SampleSourceServer::set_reply(std::string route, std::string bytes) {
    std::lock_guard lock(state_->mutex);
    auto [entry, added] = state_->routes.try_emplace(std::move(route));
    if (added) {
        const size_t first = bytes.find_first_not_of(" \t\r\n");
        const bool json =
            first != std::string::npos && (bytes[first] == '{' || bytes[first] == '[');
        entry->second.content_type = json ? kJson : kHtml;
    }
    entry->second.bytes = std::move(bytes);
    entry->second.loaded = true;
    entry->second.echo = false;
    entry->second.sequence.clear();
}

void SampleSourceServer::set_reply_sequence(std::string route, std::vector<std::string> replies) {
    if (replies.empty()) return;
    set_reply(route, replies.front());
    std::lock_guard lock(state_->mutex);
    Route& entry = state_->routes[route];
    entry.sequence = std::move(replies);
    entry.served = 0;
}

void SampleSourceServer::set_reply_delay(std::string route, int milliseconds) {
    std::lock_guard lock(state_->mutex);
    const auto entry = state_->routes.find(route);
    if (entry != state_->routes.end()) entry->second.delay_ms = std::max(0, milliseconds);
}

void SampleSourceServer::cut_reply_after(std::string route, std::size_t bytes) {
    std::lock_guard lock(state_->mutex);
    const auto entry = state_->routes.find(route);
    if (entry != state_->routes.end()) entry->second.cut_after = bytes;
}

std::string SampleSourceServer::last_request(std::string route) {
    std::lock_guard lock(state_->mutex);
    const auto entry = state_->routes.find(route);
    return entry == state_->routes.end() ? std::string() : entry->second.last_request;
}

}  // namespace velmora
