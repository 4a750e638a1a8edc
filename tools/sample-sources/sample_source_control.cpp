#include "sample_source_control.h"

#include <httplib.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sample_source_server.h"

namespace velmora {
namespace {

// "<length>\n<bytes>" repeated; empty on a malformed body.
std::vector<std::string> split_sequence(const std::string& body) {
    std::vector<std::string> replies;
    size_t at = 0;
    while (at < body.size()) {
        const size_t newline = body.find('\n', at);
        if (newline == std::string::npos) return {};
        const size_t length = std::strtoull(body.c_str() + at, nullptr, 10);
        if (length > body.size() - newline - 1) return {};
        replies.push_back(body.substr(newline + 1, length));
        at = newline + 1 + length;
    }
    return replies;
}

}  // namespace

struct SampleSourceControl::State {
    std::filesystem::path fixtures;
    httplib::Server server;
    std::thread thread;
    std::mutex mutex;
    int next_id = 1;
    std::map<int, std::unique_ptr<SampleSourceServer>> servers;

    SampleSourceServer* find(const httplib::Request& request) {
        const auto it = servers.find(std::atoi(request.get_param_value("id").c_str()));
        return it == servers.end() ? nullptr : it->second.get();
    }
};

SampleSourceControl::SampleSourceControl(std::filesystem::path fixtures)
    : state_(std::make_unique<State>()) {
    state_->fixtures = std::move(fixtures);
}

SampleSourceControl::~SampleSourceControl() {
    stop();
}

int SampleSourceControl::start() {
    State& s = *state_;
    // Every command names its server by id, so suites running side by side
    // each script servers of their own.
    s.server.Post("/new", [&s](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(s.mutex);
        const int id = s.next_id++;
        s.servers[id] = std::make_unique<SampleSourceServer>(s.fixtures);
        response.set_content(std::to_string(id), "text/plain");
    });
    s.server.Post("/delete", [&s](const httplib::Request& request, httplib::Response&) {
        std::lock_guard lock(s.mutex);
        s.servers.erase(std::atoi(request.get_param_value("id").c_str()));
    });
    s.server.Post("/start", [&s](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(s.mutex);
        SampleSourceServer* server = s.find(request);
        if (!server || !server->start(std::atoi(request.get_param_value("port").c_str()))) {
            response.status = 409;
            return;
        }
        response.set_content(std::to_string(server->port()) + "\n" + server->ca_file(),
                             "text/plain");
    });
    s.server.Post("/stop", [&s](const httplib::Request& request, httplib::Response&) {
        std::lock_guard lock(s.mutex);
        if (SampleSourceServer* server = s.find(request)) server->stop();
    });
    s.server.Post("/set_reply", [&s](const httplib::Request& request, httplib::Response&) {
        std::lock_guard lock(s.mutex);
        if (SampleSourceServer* server = s.find(request))
            server->set_reply(request.get_param_value("route"), request.body);
    });
    s.server.Post("/set_reply_sequence", [&s](const httplib::Request& request, httplib::Response&) {
        std::lock_guard lock(s.mutex);
        if (SampleSourceServer* server = s.find(request))
            server->set_reply_sequence(request.get_param_value("route"),
                                       split_sequence(request.body));
    });
    s.server.Post("/set_reply_delay", [&s](const httplib::Request& request, httplib::Response&) {
        std::lock_guard lock(s.mutex);
        if (SampleSourceServer* server = s.find(request))
            server->set_reply_delay(request.get_param_value("route"),
                                    std::atoi(request.get_param_value("ms").c_str()));
    });
    s.server.Post("/cut_reply_after", [&s](const httplib::Request& request, httplib::Response&) {
        std::lock_guard lock(s.mutex);
        const std::string bytes = request.get_param_value("bytes");
        if (SampleSourceServer* server = s.find(request))
            server->cut_reply_after(
                request.get_param_value("route"),
                bytes == "all" ? std::string::npos : std::strtoull(bytes.c_str(), nullptr, 10));
    });
    s.server.Post("/last_request",
                  [&s](const httplib::Request& request, httplib::Response& response) {
                      std::lock_guard lock(s.mutex);
                      if (SampleSourceServer* server = s.find(request))
                          response.set_content(
                              server->last_request(request.get_param_value("route")), "text/plain");
                  });
    const int port = s.server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return 0;
    s.thread = std::thread([&s] { s.server.listen_after_bind(); });
    while (!s.server.is_running()) std::this_thread::yield();
    return port;
}

void SampleSourceControl::stop() {
    if (!state_->thread.joinable()) return;
    state_->server.stop();
    state_->thread.join();
    std::lock_guard lock(state_->mutex);
    state_->servers.clear();
}

}  // namespace velmora
