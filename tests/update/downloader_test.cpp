#include "update/downloader.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <httplib.h>
#endif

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
#include "sample_source_server.h"
#include "support/environment.h"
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

// A body sent in `pieces` with a pause before each, so the transfer lasts
// long enough for ticks.
RawHttpServer::Responder serve_slowly(const std::string& body, int pieces,
                                      std::chrono::milliseconds pause) {
    return [body, pieces, pause](const std::string&) {
        RawReply reply;
        reply.bytes =
            "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n";
        reply.paced_body = body;
        reply.pieces = pieces;
        reply.pause_ms = static_cast<int>(pause.count());
        return reply;
    };
}

// The path of a request's first line.
std::string request_path(const std::string& request) {
    const std::string line = testing::request_line(request);
    const auto start = line.find(' ') + 1;
    return line.substr(start, line.find(' ', start) - start);
}

TEST(Downloader, SeveralMegabytesArriveByteIdenticalWithOrderedProgress) {
    TempFolder folder("velmora_download_");
    const std::string body = random_bytes(6u << 20);
    RawHttpServer server(serve_slowly(body, 16, 80ms));
    Recorder recorder;
    const auto target = folder.path() / "package.zip";

    ASSERT_EQ(start_download(server.url("/package.zip"), target.string(), recorder.callback(), 7),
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
    testing::set_environment("http_proxy", "http://127.0.0.1:9");
    ASSERT_EQ(start_download(server.url("/dir/file.bin?v=2"), target.string(), recorder.callback()),
              1);
    ASSERT_TRUE(recorder.wait_finished());
    testing::unset_environment("http_proxy");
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
#ifdef _WIN32
    // WinHTTP writes each header as "Name: value", the range line too, and
    // the session's User-Agent after the caller's lines: the same headers.
    const std::vector<std::string> wanted = {expected[0], "Range: bytes=0-", expected[1]};
    EXPECT_EQ(testing::request_header_lines(requests[0]), wanted);
#else
    EXPECT_EQ(testing::request_header_lines(requests[0]), expected);
#endif
    // The cookie of the first reply is not sent back.
    EXPECT_EQ(testing::request_line(requests[1]), "GET /again HTTP/1.1");
    EXPECT_EQ(testing::request_header_lines(requests[1]).size(),
              testing::request_header_lines(requests[0]).size());
    EXPECT_EQ(file_content(target), "payload");
}

// Runs one download of `url` into `target` as task 9 and returns its states
// without the ticks.
std::vector<int> download_states(const std::string& url, const std::filesystem::path& target,
                                 const DownloadLimits& limits = {}) {
    Recorder recorder;
    if (start_download(url, target.string(), recorder.callback(), 9, limits) != 1) return {};
    if (!recorder.wait_finished() || !wait_until_unlisted()) return {};
    auto states = recorder.states(9);
    states.erase(std::remove(states.begin(), states.end(), kDownloadTick), states.end());
    return states;
}

const std::vector<int> kWhole = {kDownloadStarted, kDownloadFinished};

bool ended_failed(const std::vector<int>& states) {
    return states.size() >= 2 && states[states.size() - 2] == kDownloadFailed &&
           states.back() == kDownloadFinished;
}

// After a download into `target` (which held "old program"): the whole
// file `content` replaced it, or, with no content, the download failed and
// the old file stayed; no temporary file is left beside it either way.
void expect_installed_or_kept(const std::vector<int>& states, const std::filesystem::path& target,
                              const char* content) {
    if (content) {
        EXPECT_EQ(states, kWhole);
        EXPECT_EQ(file_content(target), content);
    } else {
        EXPECT_TRUE(ended_failed(states));
        EXPECT_EQ(file_content(target), "old program");
    }
    EXPECT_EQ(folder_names(target.parent_path()), std::vector<std::string>{"velmora"});
}

// Only a 2xx reply whose body is complete by its stated length or by the
// last chunk replaces the target; an error page, a body that just ends with
// the connection, a cut chunked body or a partial range leave it as it was.
TEST(Downloader, OnlyAWholeSuccessfulReplyReplacesTheTarget) {
    TempFolder folder("velmora_download_");
    const std::string long_body = random_bytes(300000);
    struct Case {
        const char* name;
        std::string reply;
        bool whole;
        std::string content;  // the target afterwards, when whole
    } cases[] = {
        {"stated length", RawHttpServer::reply("200 OK", "", "new bytes"), true, "new bytes"},
        {"whole chunked body",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nnew\r\n6\r\n "
         "bytes\r\n0\r\n\r\n",
         true, "new bytes"},
        {"whole range",
         RawHttpServer::reply("206 Partial Content", "Content-Range: bytes 0-8/9\r\n", "new bytes"),
         true, "new bytes"},
        {"not found page", RawHttpServer::reply("404 Not Found", "", "<h1>not here</h1>"), false,
         ""},
        {"server error page", RawHttpServer::reply("500 Internal Server Error", "", "oops"), false,
         ""},
        {"no length, ends with the connection",
         "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + long_body, false, ""},
        {"stated length cut short",
         "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(30000, 'p'), false, ""},
#ifndef _WIN32
        // WinHTTP (as Wine has it) ends a chunked body that the connection
        // cuts as if it were whole; the update's digest check refuses such a
        // file there.
        {"chunked body cut short",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nnew\r\n6\r\n by", false, ""},
#endif
        {"part of the file",
         RawHttpServer::reply("206 Partial Content", "Content-Range: bytes 0-8/90\r\n",
                              "new bytes"),
         false, ""},
        {"a range from the middle",
         RawHttpServer::reply("206 Partial Content", "Content-Range: bytes 5-13/14\r\n",
                              "new bytes"),
         false, ""},
        {"not modified", "HTTP/1.1 304 Not Modified\r\n\r\n", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer server([&c](const std::string&) { return RawReply{c.reply}; });
        const auto target = folder.path() / "velmora";
        write_file(target, "old program");
        const auto states = download_states(server.url("/velmora"), target);
        expect_installed_or_kept(states, target, c.whole ? c.content.c_str() : nullptr);
    }
}

// /hop/N answers with a redirect to /hop/N-1 on the same server, /hop/0
// with `body`; /to?url=URL redirects to URL.
RawReply hop_reply(const std::string& request, const std::string& body) {
    const std::string path = request_path(request);
    if (path.rfind("/hop/", 0) == 0) {
        const int left = std::stoi(path.substr(5));
        if (left == 0) return {RawHttpServer::reply("200 OK", "", body)};
        return {RawHttpServer::reply(left % 2 ? "302 Found" : "307 Temporary Redirect",
                                     "Location: /hop/" + std::to_string(left - 1) + "\r\n",
                                     "moved")};
    }
    // A path relative to the request's folder, and an address without a
    // scheme, as servers write them.
    if (path == "/dir/relative")
        return {RawHttpServer::reply("302 Found", "Location: ../hop/1\r\n", "")};
    if (path == "/relative") return {RawHttpServer::reply("302 Found", "Location: hop/1\r\n", "")};
    if (path == "/no-scheme") {
        std::string host;
        for (const std::string& line : testing::request_header_lines(request))
            if (line.rfind("Host: ", 0) == 0) host = line.substr(6);
        return {RawHttpServer::reply("302 Found", "Location: //" + host + "/hop/1\r\n", "")};
    }
    if (path.rfind("/to?url=", 0) == 0)
        return {RawHttpServer::reply("301 Moved Permanently",
                                     "Location: " + path.substr(8) + "\r\n", "")};
    return {RawHttpServer::reply("404 Not Found", "", "")};
}

// Redirects are followed up to ten hops, from http to http or https and
// from https to https; never down to http and never to another scheme.
TEST(Downloader, FollowsRedirectsOnlyUpwardAndAtMostTenHops) {
    TempFolder folder("velmora_download_");
    RawHttpServer plain(
        [](const std::string& request) { return hop_reply(request, "plain file"); });
    const std::string http = "http://127.0.0.1:" + std::to_string(plain.port());
    struct Case {
        const char* name;
        std::string url;
        const char* content;  // nullptr: refused
    };
    std::vector<Case> cases = {
        {"two hops on http", http + "/hop/2", "plain file"},
        {"ten hops", http + "/hop/10", "plain file"},
        {"eleven hops", http + "/hop/11", nullptr},
        {"a relative address", http + "/relative", "plain file"},
        {"a relative address with dots", http + "/dir/relative", "plain file"},
        {"an address without a scheme", http + "/no-scheme", "plain file"},
        {"to another scheme", http + "/to?url=ftp://127.0.0.1/velmora", nullptr},
        {"to a file", http + "/to?url=file:///etc/passwd", nullptr},
    };
#ifndef _WIN32
    // The https hops need a TLS server in this process, which a Windows test
    // program cannot hold (no TLS library for mingw here).
    testing::SelfSignedCertificate certificate;
    ASSERT_TRUE(certificate.valid());
    set_extra_ca_file(certificate.certificate.string());
    httplib::SSLServer secure(certificate.certificate.c_str(), certificate.key.c_str());
    secure.Get(R"(/hop/(\d+))", [](const httplib::Request& request, httplib::Response& r) {
        const int left = std::stoi(request.matches[1]);
        if (left == 0) {
            r.set_content("secure file", "application/octet-stream");
        } else {
            r.status = left % 2 ? 302 : 307;
            r.set_header("Location", "/hop/" + std::to_string(left - 1));
            r.set_content("moved", "text/html");
        }
    });
    secure.Get("/to", [](const httplib::Request& request, httplib::Response& r) {
        r.status = 301;
        r.set_header("Location", request.get_param_value("url"));
    });
    const int secure_port = secure.bind_to_any_port("127.0.0.1");
    std::thread secure_thread([&] { secure.listen_after_bind(); });
    while (!secure.is_running()) std::this_thread::sleep_for(5ms);
    const std::string https = "https://127.0.0.1:" + std::to_string(secure_port);
    cases.push_back({"https to https", https + "/hop/3", "secure file"});
    cases.push_back({"http to https", http + "/to?url=" + https + "/hop/0", "secure file"});
    cases.push_back({"https down to http", https + "/to?url=" + http + "/hop/0", nullptr});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto target = folder.path() / "velmora";
        write_file(target, "old program");
        const auto states = download_states(c.url, target);
        expect_installed_or_kept(states, target, c.content);
    }
#ifndef _WIN32
    set_extra_ca_file({});
    secure.stop();
    secure_thread.join();
#endif
}

// A stated length over the cap is refused before a byte is written, a body
// without length that grows past it is stopped, a transfer below the floor
// speed fails, and a download that would leave less than the reserve free
// never starts writing.
TEST(Downloader, SizeSpeedAndFreeSpaceAreBounded) {
    TempFolder folder("velmora_download_");
    // Each case has a server of its own: one still feeding a refused
    // connection must not hold up the next case.
    const auto responder = [](const std::string& request) {
        RawReply reply;
        if (request.rfind("GET /terabyte", 0) == 0) {
            reply.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\n\r\n";
            reply.endless_body = true;
        } else if (request.rfind("GET /endless", 0) == 0) {
            reply.bytes = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
            reply.endless_body = true;
        } else if (request.rfind("GET /stalls", 0) == 0) {
            reply.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nten bytes.";
            reply.stay_silent = true;
        } else {
            reply.bytes = RawHttpServer::reply("200 OK", "", std::string(100000, 'n'));
        }
        return reply;
    };
    DownloadLimits small;
    small.max_bytes = 1 << 20;
    small.floor_bytes_per_second = 1024;
    small.floor_seconds = 1;
    DownloadLimits no_room;
    no_room.keep_free_bytes = std::int64_t{1} << 60;
    struct Case {
        const char* name;
        std::string path;
        DownloadLimits limits;
        bool started;  // the body began before it failed
    } cases[] = {
        {"a terabyte stated", "/terabyte", DownloadLimits{}, false},
        {"endless without length", "/endless", small, true},
        {"slower than the floor", "/stalls", small, true},
        {"no room left", "/file", no_room, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto target = folder.path() / "velmora";
        write_file(target, "old program");
        RawHttpServer server(responder);
        const auto states = download_states(server.url(c.path), target, c.limits);
        EXPECT_TRUE(ended_failed(states));
        EXPECT_EQ(states.front() == kDownloadStarted, c.started);
        EXPECT_EQ(file_content(target), "old program");
        EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"velmora"});
    }
    // The same file within the bounds arrives.
    const auto target = folder.path() / "velmora";
    RawHttpServer server(responder);
    EXPECT_EQ(download_states(server.url("/file"), target, small), kWhole);
    EXPECT_EQ(file_content(target), std::string(100000, 'n'));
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
    // Two of the stated 200 MB, then the server waits: a transfer that is
    // still running when the stop comes.
    RawHttpServer server([](const std::string&) {
        RawReply reply;
        reply.bytes =
            "HTTP/1.1 200 OK\r\nContent-Length: 200000000\r\n\r\n" + std::string(2 << 20, '0');
        reply.stay_silent = true;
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
    EXPECT_TRUE(file_content(target) == "old program");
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
    // A byte every 5 ms of a long file: downloads that run until stopped.
    RawHttpServer running([](const std::string&) {
        RawReply reply;
        reply.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n";
        reply.drip_ms = 5;
        return reply;
    });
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

// The sample-source server: in this process on Linux, run for the Windows
// suite by the Linux side (no TLS library is built for Windows here).
TEST(Downloader, HttpsVerifiesTheCertificate) {
    TempFolder folder("velmora_download_");
    SampleSourceServer server(VELMORA_FIXTURES);
    ASSERT_TRUE(server.start());
    server.set_reply("/p", "secure package");
    const std::string url = "https://" + server.host() + "/p";
    const auto target = folder.path() / "p";

    Recorder untrusted;
    ASSERT_EQ(start_download(url, target.string(), untrusted.callback()), 1);
    ASSERT_TRUE(untrusted.wait_finished());
    EXPECT_EQ(untrusted.states(0), (std::vector<int>{kDownloadFailed, kDownloadFinished}));
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(wait_until_unlisted());

    set_extra_ca_file(server.ca_file());
    Recorder trusted;
    ASSERT_EQ(start_download(url, target.string(), trusted.callback()), 1);
    ASSERT_TRUE(trusted.wait_finished());
    set_extra_ca_file({});
    EXPECT_EQ(file_content(target), "secure package");
    EXPECT_TRUE(wait_until_unlisted());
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
