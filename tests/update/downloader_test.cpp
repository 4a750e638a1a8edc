#include "update/downloader.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "net/tls_trust.h"
#include "platform/file_io.h"
#include "support/loopback_servers.h"
#include "support/temp_folder.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using testing::RawHttpServer;
using testing::RawReply;

// Every notification of one or more downloads, and a wait for the last.
class Recorder {
  public:
    DownloadCallback callback() {
        return [this](const DownloadProgress& progress) {
            std::lock_guard lock(mutex_);
            seen_.push_back(progress);
            changed_.notify_all();
        };
    }
    // Waits (bounded, so a fault fails instead of hanging) until `count`
    // downloads reported kDownloadFinished.
    bool wait_finished(int count = 1) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return finished() >= count; });
    }
    bool wait_for_bytes(std::int64_t bytes) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] {
            return std::any_of(seen_.begin(), seen_.end(), [&](const DownloadProgress& p) {
                return p.downloaded >= bytes || p.state == kDownloadFinished;
            });
        });
    }
    std::vector<DownloadProgress> seen(int task_id) const {
        std::lock_guard lock(mutex_);
        std::vector<DownloadProgress> out;
        for (const auto& p : seen_)
            if (p.task_id == task_id) out.push_back(p);
        return out;
    }
    std::vector<int> states(int task_id) const {
        std::vector<int> out;
        for (const auto& p : seen(task_id)) out.push_back(p.state);
        return out;
    }

  private:
    int finished() const {
        return static_cast<int>(std::count_if(seen_.begin(), seen_.end(), [](const auto& p) {
            return p.state == kDownloadFinished;
        }));
    }
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<DownloadProgress> seen_;
};

// A cpp-httplib server on 127.0.0.1 running on its own thread.
class LoopbackServer {
  public:
    explicit LoopbackServer(httplib::Server& server) : server_(server) {
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(5ms);
    }
    ~LoopbackServer() {
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    httplib::Server& server_;
    int port_ = 0;
    std::thread thread_;
};

std::string random_bytes(std::size_t size) {
    std::mt19937 generator(42);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

std::string file_content(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Only the target (or nothing) is left in the folder: no temporary files.
std::vector<std::string> folder_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool wait_until_unlisted() {
    for (int i = 0; i < 2000 && listed_downloads() > 0; ++i) std::this_thread::sleep_for(10ms);
    return listed_downloads() == 0;
}

// A body of `size` bytes sent in `pieces` with a pause between them, so
// the transfer lasts long enough for ticks.
void serve_slowly(httplib::Server& server, const std::string& path, const std::string& body,
                  int pieces, std::chrono::milliseconds pause) {
    server.Get(path, [&body, pieces, pause](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(
            body.size(), "application/octet-stream",
            [&body, pieces, pause](size_t offset, size_t, httplib::DataSink& sink) {
                const size_t piece = body.size() / static_cast<size_t>(pieces) + 1;
                const size_t length = std::min(piece, body.size() - offset);
                std::this_thread::sleep_for(pause);
                sink.write(body.data() + offset, length);
                return true;
            });
    });
}

TEST(Downloader, SeveralMegabytesArriveByteIdenticalWithOrderedProgress) {
    TempFolder folder("velmora_download_");
    const std::string body = random_bytes(6u << 20);
    httplib::Server server;
    serve_slowly(server, "/package.zip", body, 16, 80ms);
    LoopbackServer running(server);
    Recorder recorder;
    const auto target = folder.path() / "package.zip";

    ASSERT_EQ(start_download(running.url("/package.zip"), target.string(), recorder.callback(), 7),
              1);
    ASSERT_TRUE(recorder.wait_finished());
    ASSERT_TRUE(wait_until_unlisted());

    EXPECT_TRUE(file_content(target) == body);
    EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"package.zip"});
    const auto seen = recorder.seen(7);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front().state, kDownloadStarted);
    EXPECT_EQ(seen.back().state, kDownloadFinished);
    std::int64_t last_downloaded = 0;
    int last_elapsed = 0;
    int ticks = 0;
    for (size_t i = 1; i + 1 < seen.size(); ++i) {
        EXPECT_EQ(seen[i].state, kDownloadTick);
        ++ticks;
    }
    EXPECT_GE(ticks, 1);
    for (const auto& p : seen) {
        EXPECT_EQ(p.total, static_cast<std::int64_t>(body.size()));
        EXPECT_EQ(p.remaining, p.total - p.downloaded);
        EXPECT_FLOAT_EQ(p.fraction, static_cast<float>(p.downloaded) / p.total);
        EXPECT_GE(p.downloaded, last_downloaded);
        EXPECT_GE(p.elapsed_ms, last_elapsed);
        EXPECT_EQ(p.target_path, target.string());
        last_downloaded = p.downloaded;
        last_elapsed = p.elapsed_ms;
    }
    EXPECT_EQ(seen.back().downloaded, static_cast<std::int64_t>(body.size()));
    EXPECT_FLOAT_EQ(seen.back().fraction, 1.0f);
    EXPECT_GT(seen.back().speed, 0.0f);
    EXPECT_GE(seen.back().elapsed_ms, 500);
}

// What goes on the wire: GET, the user agent, the one range header; no
// Accept, no cookies, no proxy line.
TEST(Downloader, SendsTheExactRequest) {
    TempFolder folder("velmora_download_");
    RawHttpServer server([](const std::string&) {
        return RawReply{RawHttpServer::reply("200 OK", "Set-Cookie: a=1\r\n", "payload")};
    });
    Recorder recorder;
    const auto target = folder.path() / "file.bin";
    ::setenv("http_proxy", "http://127.0.0.1:9", 1);
    ASSERT_EQ(start_download(server.url("/dir/file.bin?v=2"), target.string(), recorder.callback()),
              1);
    ASSERT_TRUE(recorder.wait_finished());
    ::unsetenv("http_proxy");
    ASSERT_TRUE(start_download(server.url("/again"), target.string(), recorder.callback()) == 1);
    ASSERT_TRUE(recorder.wait_finished(2));
    ASSERT_TRUE(wait_until_unlisted());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(testing::request_line(requests[0]), "GET /dir/file.bin?v=2 HTTP/1.1");
    const std::vector<std::string> expected = {
        "Host: 127.0.0.1:" + std::to_string(server.port()),
        "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like "
        "Gecko) Chrome/76.0.3809.132 Safari/537.36",
        "Range:bytes=0-",
    };
    EXPECT_EQ(testing::request_header_lines(requests[0]), expected);
    // The cookie of the first reply is not sent back.
    EXPECT_EQ(testing::request_line(requests[1]), "GET /again HTTP/1.1");
    EXPECT_EQ(testing::request_header_lines(requests[1]).size(), expected.size());
    EXPECT_EQ(file_content(target), "payload");
}

TEST(Downloader, BodiesWithoutLengthAndErrorPagesAreSaved) {
    TempFolder folder("velmora_download_");
    const std::string long_body = random_bytes(300000);
    RawHttpServer server([&](const std::string& request) {
        if (request.rfind("GET /missing", 0) == 0)
            return RawReply{RawHttpServer::reply("404 Not Found", "", "<h1>not here</h1>")};
        // Closed-delimited body: no length at all.
        return RawReply{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + long_body};
    });
    Recorder recorder;
    ASSERT_EQ(start_download(server.url("/nolength"), (folder.path() / "a").string(),
                             recorder.callback(), 1),
              1);
    ASSERT_TRUE(recorder.wait_finished());
    ASSERT_EQ(start_download(server.url("/missing"), (folder.path() / "b").string(),
                             recorder.callback(), 2),
              1);
    ASSERT_TRUE(recorder.wait_finished(2));
    ASSERT_TRUE(wait_until_unlisted());

    EXPECT_TRUE(file_content(folder.path() / "a") == long_body);
    const auto no_length = recorder.seen(1);
    ASSERT_GE(no_length.size(), 2u);
    for (const auto& p : no_length) {
        EXPECT_EQ(p.total, 0);
        EXPECT_EQ(p.remaining, 0);
        EXPECT_EQ(p.fraction, 0.0f);
    }
    EXPECT_EQ(no_length.back().downloaded, static_cast<std::int64_t>(long_body.size()));
    EXPECT_GT(no_length.back().speed, 0.0f);

    EXPECT_EQ(file_content(folder.path() / "b"), "<h1>not here</h1>");
    EXPECT_EQ(recorder.states(2), (std::vector<int>{kDownloadStarted, kDownloadFinished}));
}

TEST(Downloader, AnExistingLongerTargetIsReplacedWhole) {
    TempFolder folder("velmora_download_");
    RawHttpServer server(
        [](const std::string&) { return RawReply{RawHttpServer::reply("200 OK", "", "new")}; });
    const auto target = folder.path() / "velmora";
    write_file(target, std::string(1 << 20, 'x'));
    Recorder recorder;
    ASSERT_EQ(start_download(server.url("/velmora"), target.string(), recorder.callback()), 1);
    ASSERT_TRUE(recorder.wait_finished());
    ASSERT_TRUE(wait_until_unlisted());
    EXPECT_EQ(file_content(target), "new");
}

// An endless body that a stop request must end promptly; the old target is
// left as it was.
TEST(Downloader, StopInTheMiddleEndsPromptlyAndKeepsTheTarget) {
    TempFolder folder("velmora_download_");
    RawHttpServer server([](const std::string&) {
        RawReply reply;
        reply.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100000000000\r\n\r\n";
        reply.endless_body = true;
        return reply;
    });
    const auto target = folder.path() / "velmora";
    write_file(target, "old program");
    Recorder recorder;
    ASSERT_EQ(start_download(server.url("/big"), target.string(), recorder.callback(), 5), 1);
    ASSERT_TRUE(recorder.wait_for_bytes(1 << 20));

    EXPECT_EQ(stop_download(5, true, 5000), 1);
    // The wait returned because the task left the list, not by its limit.
    EXPECT_EQ(listed_downloads(), 0);
    const auto states = recorder.states(5);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front(), kDownloadStarted);
    EXPECT_EQ(states.back(), kDownloadFinished);
    EXPECT_EQ(std::count(states.begin(), states.end(), kDownloadFailed), 0);
    EXPECT_EQ(std::count(states.begin(), states.end(), kDownloadFinished), 1);
    EXPECT_EQ(file_content(target), "old program");
    EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"velmora"});
}

TEST(Downloader, TaskIdRules) {
    TempFolder folder("velmora_download_");
    EXPECT_EQ(stop_download(1), 0);  // empty list
    RawHttpServer silent([](const std::string&) {
        RawReply reply;
        reply.stay_silent = true;
        return reply;
    });
    httplib::Server endless;
    endless.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/octet-stream",
                                              [](size_t, httplib::DataSink& sink) {
                                                  std::this_thread::sleep_for(5ms);
                                                  return sink.write("x", 1);
                                              });
    });
    LoopbackServer running(endless);
    Recorder recorder;
    const auto path = [&](const char* name) { return (folder.path() / name).string(); };

    ASSERT_EQ(start_download(running.url("/"), path("one"), recorder.callback(), 1), 1);
    EXPECT_EQ(start_download(running.url("/"), path("two"), recorder.callback(), 1), -1);
    // Id 0 is never refused, however many are listed.
    EXPECT_EQ(start_download(running.url("/"), path("three"), recorder.callback(), 0), 1);
    EXPECT_EQ(start_download(running.url("/"), path("four"), recorder.callback(), 0), 1);
    EXPECT_EQ(listed_downloads(), 3);
    EXPECT_EQ(stop_download(99), -1);

    // A stop before any byte arrived also ends the task.
    ASSERT_EQ(start_download(silent.url("/"), path("five"), recorder.callback(), 9), 1);
    EXPECT_EQ(stop_download(9, true), 1);
    EXPECT_EQ(recorder.states(9), std::vector<int>{kDownloadFinished});

    EXPECT_EQ(stop_download(1, true), 1);
    // The id is free again once its task has left.
    ASSERT_EQ(start_download(running.url("/"), path("again"), recorder.callback(), 1), 1);
    EXPECT_EQ(stop_download(1, true), 1);
    EXPECT_EQ(stop_download(0, true), 1);
    EXPECT_EQ(stop_download(0, true), 1);
    EXPECT_TRUE(wait_until_unlisted());
    EXPECT_EQ(stop_download(0), 0);
}

// A download that cannot start reports -1 and 3 and leaves the list, so
// its id is free again; a transfer that breaks off reports -1 before 3.
TEST(Downloader, FailuresAreReportedAndTheTaskLeaves) {
    TempFolder folder("velmora_download_");
    int closed_port = 0;
    {
        RawHttpServer gone([](const std::string&) { return RawReply{}; });
        closed_port = gone.port();
    }
    RawHttpServer truncating([](const std::string&) {
        return RawReply{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" +
                        std::string(30000, 'p')};
    });
    const auto existing = folder.path() / "existing";
    write_file(existing, "keep me");
    struct Case {
        const char* name;
        std::string url;
        std::string target;
        std::vector<int> states;
    } cases[] = {
        {"refused",
         "http://127.0.0.1:" + std::to_string(closed_port) + "/x",
         (folder.path() / "a").string(),
         {kDownloadFailed, kDownloadFinished}},
        {"empty url", "", (folder.path() / "b").string(), {kDownloadFailed, kDownloadFinished}},
        {"empty target", truncating.url("/"), "", {kDownloadFailed, kDownloadFinished}},
        {"not an address",
         "ftp://127.0.0.1/x",
         (folder.path() / "c").string(),
         {kDownloadFailed, kDownloadFinished}},
        {"no such folder",
         truncating.url("/"),
         (folder.path() / "no" / "d").string(),
         {kDownloadFailed, kDownloadFinished}},
        {"broken off",
         truncating.url("/"),
         existing.string(),
         {kDownloadStarted, kDownloadFailed, kDownloadFinished}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        ASSERT_EQ(start_download(c.url, c.target, recorder.callback(), 4), 1);
        ASSERT_TRUE(recorder.wait_finished());
        ASSERT_TRUE(wait_until_unlisted());
        auto states = recorder.states(4);
        states.erase(std::remove(states.begin(), states.end(), kDownloadTick), states.end());
        EXPECT_EQ(states, c.states);
    }
    EXPECT_EQ(file_content(existing), "keep me");
    EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"existing"});
}

TEST(Downloader, HttpsVerifiesTheCertificate) {
    TempFolder folder("velmora_download_");
    testing::SelfSignedCertificate certificate;
    ASSERT_TRUE(certificate.valid());
    httplib::SSLServer server(certificate.certificate.c_str(), certificate.key.c_str());
    server.Get("/p", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("secure package", "application/octet-stream");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(5ms);
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/p";
    const auto target = folder.path() / "p";

    Recorder untrusted;
    ASSERT_EQ(start_download(url, target.string(), untrusted.callback()), 1);
    ASSERT_TRUE(untrusted.wait_finished());
    EXPECT_EQ(untrusted.states(0), (std::vector<int>{kDownloadFailed, kDownloadFinished}));
    EXPECT_FALSE(std::filesystem::exists(target));

    set_extra_ca_file(certificate.certificate.string());
    Recorder trusted;
    ASSERT_EQ(start_download(url, target.string(), trusted.callback()), 1);
    ASSERT_TRUE(trusted.wait_finished());
    set_extra_ca_file({});
    EXPECT_EQ(file_content(target), "secure package");
    EXPECT_TRUE(wait_until_unlisted());
    server.stop();
    thread.join();
}

TEST(SpeedSampler, AveragesTheLastSixtySamples) {
    SpeedSampler sampler;
    EXPECT_EQ(sampler.average(), 0.0f);
    sampler.add(10);
    sampler.add(20);
    EXPECT_FLOAT_EQ(sampler.average(), 15);
    for (int i = 0; i < 58; ++i) sampler.add(30);
    EXPECT_FLOAT_EQ(sampler.average(), (10 + 20 + 58 * 30) / 60.0f);
    // The 61st sample takes the first slot.
    sampler.add(70);
    EXPECT_FLOAT_EQ(sampler.average(), (70 + 20 + 58 * 30) / 60.0f);
}

}  // namespace
}  // namespace velmora
