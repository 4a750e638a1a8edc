// A local HTTPS stand-in for the four trending-list services and the pages
// the rows open, serving the reply fixtures. Tests point the program at it
// through endpoints() (and trust its certificate with set_extra_ca_file); the
// offline demo through an endpoints.ini that names the certificate.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "net/endpoints.h"

namespace velmora {

class SampleSourceServer {
  public:
    // `fixtures` is the folder holding weibo_hot.json, baidu_board.html,
    // toutiao_suggest.json, douyin_billboard.json and toutiao_search.html.
    explicit SampleSourceServer(std::filesystem::path fixtures);
    ~SampleSourceServer();
    SampleSourceServer(const SampleSourceServer&) = delete;
    SampleSourceServer& operator=(const SampleSourceServer&) = delete;

    // Listens on 127.0.0.1 (`port` 0 picks a free one) with a fresh
    // self-signed certificate. False when a fixture cannot be read, the
    // certificate cannot be made, the port cannot be bound, or the server
    // already runs.
    bool start(int port = 0);
    void stop();

    int port() const;          // 0 while stopped
    std::string host() const;  // "127.0.0.1:PORT"
    // The server's own certificate (PEM), to be trusted as a CA by its
    // clients; it exists while the server runs. Empty while stopped.
    std::string ca_file() const;
    // Every entry pointed at host(), and ca_file().
    Endpoints endpoints() const;
    bool write_endpoints_ini(const std::filesystem::path& path) const;

    // Serves `bytes` on `route` from now on ("/2/guest/page", "/weibo/", ...).
    // A route not known yet is added, answered as JSON when the bytes start
    // with "{" or "[", else as an HTML page.
    void set_reply(std::string route, std::string bytes);
    // Serves the replies in turn on `route`: the Nth request after this call
    // gets the Nth reply, and every request after the last gets the last
    // one again (a list that changes from fill to fill). The route's type
    // follows the first reply, as with set_reply; an empty sequence is
    // ignored.
    void set_reply_sequence(std::string route, std::vector<std::string> replies);
    // Holds the answers of a known route back by `milliseconds` (a slow
    // service), without blocking the other routes.
    void set_reply_delay(std::string route, int milliseconds);
    // From now on the answers of a known route announce their whole length
    // but the connection breaks after `bytes` bytes of the body (a reply cut
    // short); std::string::npos answers whole again.
    void cut_reply_after(std::string route, std::size_t bytes);
    // "METHOD target\r\n" and the header lines "Name: value\r\n" of the last
    // request the route answered; empty before the first one.
    std::string last_request(std::string route);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace velmora
