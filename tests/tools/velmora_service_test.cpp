/*
 * Tests the configuration service in two ways: in process, where ServiceFixture starts a
 * ConfigService and collects its log lines through a callback, and as a separate program started
 * by ChildProcess, whose combined output is polled for the listening port and for log lines. The
 * raw-socket helpers send hand-built HTTP from chosen loopback source addresses and read until the
 * peer closes, so floods seem to come from many hosts. The widget's own client code is run against
 * what the service serves: the config JSON with digests and signatures filled in, release files
 * with byte ranges, and refusals.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "byte_ranges.h"
#include "config_service.h"
#include "data/json_document.h"
#include "data/program_text.h"
#include "net/http_object.h"
#include "net/tls_trust.h"
#include "request_log.h"
#include "self_signed_certificate.h"
#include "support/temp_folder.h"
#include "update/config_signature.h"
#include "update/downloader.h"
#include "update/remote_config.h"
#include "update/update_flow.h"

namespace velmora {
namespace {

// Binary mode writes the bytes as given, NUL and \r\n included; the file is created or truncated.
void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A missing file gives an empty string.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A TCP connection to the service on loopback from `source` (any address
// of 127.0.0.0/8, so clients can stand for different hosts); -1 on failure.
int connect_from(const std::string& source, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // Binding the local side to `source` before connect makes the service see that address as the
    // client's; on Linux every 127/8 address reaches loopback.
    inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    // Every wait on it is bounded.
    const timeval limit{20, 0};
    // With SO_RCVTIMEO, a recv that waits 20 s without data fails, which ends receive_all instead
    // of hanging the test.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// send may take fewer bytes than given, so it loops; MSG_NOSIGNAL turns a write to a closed
// connection into an error rather than SIGPIPE, and the false result tells flood tests that the
// service stopped reading.
bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

// What the peer sends until it closes (or the bounded wait ends).
std::string receive_all(int fd) {
    std::string got;
    char buffer[65536];
    for (;;) {
        // recv gives 0 at close and -1 on a reset or at the 20-second limit; either ends the loop
        // with what came so far.
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

// True once the server has closed the connection: a read gives end of
// stream or a reset.
bool closed_by_server(int fd) {
    char byte;
    // With MSG_DONTWAIT, an open connection with nothing to read fails with EAGAIN or EWOULDBLOCK;
    // end of stream or any other error counts as closed. A waiting byte counts as open and is
    // consumed.
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// The status code of a raw HTTP reply; 0 when there is none.
int status_of(const std::string& reply) {
    // The code starts at offset 9 of "HTTP/1.1 413 ...", and atoi stops at the space after it; the
    // size check makes sure the three digits are there.
    if (reply.rfind("HTTP/1.", 0) != 0 || reply.size() < 12) return 0;
    return std::atoi(reply.c_str() + 9);
}

// A free loopback port (closed again; whoever binds it next gets it).
int free_port() {
    // Binding to port 0 lets the kernel pick a free port, which getsockname reads back.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A program run in the background, its output in a file; ended (SIGTERM)
// with the object.
class ChildProcess {
  public:
    bool start(const std::vector<std::string>& arguments, const std::filesystem::path& output) {
        output_ = output;
        // argv points into the strings of `arguments`, so they must stay alive through
        // posix_spawn; the list ends with the required null.
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Stdout goes to the output file, opened fresh, and stderr is then made a copy of it, so
        // both streams land in one file.
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // posix_spawn takes argv[0] as the path itself, without a PATH search.
        const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // pid_ stays -1 on failure, so the destructor signals nothing.
        if (failed != 0) pid_ = -1;
        return pid_ > 0;
    }
    // SIGTERM, then waitpid blocks until the child has ended, so the test never leaves a zombie
    // behind.
    ~ChildProcess() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    pid_t pid() const { return pid_; }
    // Rereads the whole file each time, so output the child wrote since the last call is included.
    std::string output() const { return read_file(output_); }
    // Waits (a bounded number of times) until the output holds `text`.
    bool wait_for_output(const std::string& text) const {
        // 400 tries 25 ms apart bound the wait at about 10 seconds.
        for (int i = 0; i < 400; ++i) {
            if (output().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

  private:
    pid_t pid_ = -1;
    std::filesystem::path output_;
};

// The service program with `arguments`; its port once it listens, else 0.
int start_service(ChildProcess& child, std::vector<std::string> arguments,
                  const std::filesystem::path& output) {
    // The path in VELMORA_SERVICE_BINARY becomes argv[0].
    arguments.insert(arguments.begin(), VELMORA_SERVICE_BINARY);
    if (!child.start(arguments, output) || !child.wait_for_output("listening on http://")) return 0;
    const std::string text = child.output();
    const std::size_t at = text.find("listening on http://");
    const std::size_t colon = text.find(':', at + 20);
    return colon == std::string::npos ? 0 : std::atoi(text.c_str() + colon + 1);
}

// Resident memory of a process in KiB: "VmRSS" now or "VmHWM" at its peak.
long memory_kib(pid_t pid, const std::string& key) {
    // Lines look like "VmRSS:    1234 kB"; atol skips the spaces after the colon and stops at "
    // kB". -1 when the key or the file is absent.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
    }
    return -1;
}

// check_config_text returns "" for accepted text, else a message: the top level must be one
// object, with surrounding whitespace and members of other types allowed; a syntax fault names its
// line, and "bb_id" and "qzgx" must be strings.
TEST(ServiceConfigCheck, NamesTheFault) {
    struct Case {
        std::string text;
        std::string expected;  // empty: accepted; else a piece of the message
    } cases[] = {
        {"{\"bb_id\":\"1.2\",\"qzgx\":\"0\",\"extra\":[1,2]}", ""},
        {"  {}\n", ""},
        {"", "one JSON object"},
        {"[1]", "one JSON object"},
        {"{\n  \"bb_id\": \"1.2\",\n  \"gw\" \"x\"\n}", "line 3"},
        {"{\"bb_id\":1.2}", "\"bb_id\" must be a string"},
        {"{\"qzgx\":true}", "\"qzgx\" must be a string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string message = check_config_text(c.text);
        if (c.expected.empty())
            EXPECT_EQ(message, "");
        else
            EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
}

TEST(ServiceSignature, AcceptsTheClientsSignatureOnly) {
    const long long now = 1765500000;
    EXPECT_TRUE(signature_is_valid(make_signature(), std::nullopt, now));
    EXPECT_TRUE(signature_is_valid(signature_for("1765500000123"), std::nullopt, now));
    // Another salt, a short stamp, letters in the stamp, garbage.
    EXPECT_FALSE(signature_is_valid(signature_for("176550000012"), std::nullopt, now));
    EXPECT_FALSE(signature_is_valid(signature_for("17655000001x3"), std::nullopt, now));
    EXPECT_FALSE(signature_is_valid("", std::nullopt, now));
    EXPECT_FALSE(signature_is_valid("not base64 at all!!", std::nullopt, now));
    // Flipping the sixth character between 'A' and 'B' is enough to make it fail.
    std::string flipped = signature_for("1765500000123");
    flipped[5] = flipped[5] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(signature_is_valid(flipped, std::nullopt, now));
    // With a freshness window the stamp must be near the service's clock.
    EXPECT_TRUE(signature_is_valid(signature_for("1765500030123"), 60, now));
    EXPECT_FALSE(signature_is_valid(signature_for("1765400000123"), 60, now));
}

class ServiceFixture : public ::testing::Test {
  protected:
    // Builds options from the fixture's paths; with port 0 the service picks its own, read back
    // through port() and base_url().
    void start(bool answer_lookups = true) {
        ServiceOptions options;
        options.config_file = config_;
        options.releases = releases_;
        options.port = 0;
        options.answer_lookups = answer_lookups;
        options.cloud_share_package = cloud_share_package_;
        // The callback appends under log_mutex_, the lock log() takes to read, so a line is never
        // read half-written.
        options.log = [this](const std::string& line) {
            std::lock_guard lock(log_mutex_);
            log_ += line + "\n";
        };
        service_ = std::make_unique<ConfigService>(options);
        // start() returns an empty message on success, else the reason.
        ASSERT_EQ(service_->start(), "");
    }
    // Points the base URL and both lookup hosts at the service, which answers the lookups when
    // answer_lookups is true, as in start()'s default.
    Endpoints hosts() const {
        Endpoints e;
        e.service_base_url = service_->base_url();
        e.dns_resolver = service_->endpoint_host();
        e.ip_location = service_->endpoint_host();
        return e;
    }
    std::string log() {
        std::lock_guard lock(log_mutex_);
        return log_;
    }
    // A fresh httplib client to the service's port on loopback for each call.
    httplib::Client client() const { return httplib::Client("127.0.0.1", service_->port()); }

    // Declared first: config_ and releases_ are initialised from folder_.path(), and members are
    // built in declaration order.
    TempFolder folder_{"velmora_service_"};
    std::filesystem::path config_ = folder_.path() / "config.json";
    std::filesystem::path releases_ = folder_.path() / "releases";
    std::string cloud_share_package_;
    std::unique_ptr<ConfigService> service_;
    std::mutex log_mutex_;
    std::string log_;
};

// The widget's own request code against the service: the values arrive
// exactly, "+" and "%" included, and the request is logged.
TEST_F(ServiceFixture, AnswersTheWidgetsRequest) {
    std::filesystem::create_directories(releases_);
    write_file(config_,
               "{\"bb_id\":\"1.2\",\"qzgx\":\"0\",\"gw\":\"a+b 100%\",\"rj_name\":\"维莫拉\"}");
    start();
    // The request is built by the widget's own code, so "+" and "%" arriving unchanged shows that
    // its encoding and the service's decoding agree.
    const std::string reply = request_remote_config(hosts(), "Velmora", folder_.path());
    RemoteConfig config;
    ASSERT_TRUE(parse_remote_config(reply, config)) << reply;
    EXPECT_EQ(config.bb_id, "1.2");
    EXPECT_EQ(config.qzgx, "0");
    EXPECT_EQ(config.gw, "a+b 100%");
    // rj_name comes back in GBK after parse_remote_config.
    EXPECT_EQ(config.rj_name, VELMORA_GBK("维莫拉"));
    const std::string logged = log();
    // The log line names the account, software, region and the signature's verdict.
    EXPECT_NE(logged.find("renew account=8888 software=Velmora region=127.0.0.1，本机地址 sign=ok"),
              std::string::npos)
        << logged;
}

TEST_F(ServiceFixture, RefusesABadSignature) {
    std::filesystem::create_directories(releases_);
    write_file(config_, "{\"bb_id\":\"1.2\"}");
    start();
    auto http = client();
    // A wrong sign gets 403 with a body that parse_remote_config rejects; the same request signed
    // by make_signature gets 200 and the config file's text exactly as stored.
    const auto bad = http.Get("/renew?name=1&rj_id=Velmora&sign=AAAA&ip_dq=x");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 403);
    RemoteConfig config;
    EXPECT_FALSE(parse_remote_config(bad->body, config));
    const auto good = http.Get("/renew?name=1&rj_id=Velmora&sign=" + make_signature() + "&ip_dq=x");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->status, 200);
    EXPECT_EQ(good->body, "{\"bb_id\":\"1.2\"}");
    EXPECT_NE(log().find("sign=bad"), std::string::npos);
}

TEST_F(ServiceFixture, ReloadsAChangedFileAndKeepsTheLastGoodOne) {
    std::filesystem::create_directories(releases_);
    write_file(config_, "{\"bb_id\":\"1.2\"}");
    start();
    auto http = client();
    // The same signed request each time; only the file on disk changes.
    const std::string renew = "/renew?sign=" + make_signature();
    EXPECT_EQ(http.Get(renew)->body, "{\"bb_id\":\"1.2\"}");
    // A rewrite between two requests is served by the next one.
    write_file(config_, "{\"bb_id\":\"1.3\",\"qzgx\":\"1\"}");
    EXPECT_EQ(http.Get(renew)->body, "{\"bb_id\":\"1.3\",\"qzgx\":\"1\"}");
    // A truncated file is not valid JSON: the last good content is still served, and the log says
    // why the reload failed.
    write_file(config_, "{\"bb_id\":");
    EXPECT_EQ(http.Get(renew)->body, "{\"bb_id\":\"1.3\",\"qzgx\":\"1\"}");
    EXPECT_NE(log().find("not reloaded: not valid JSON"), std::string::npos) << log();
}

TEST_F(ServiceFixture, ServesReleaseFilesWithRangesAndAvailability) {
    std::filesystem::create_directories(releases_);
    write_file(config_, "{}");
    // 3 << 20 is 3145728 bytes, the size in every Content-Range below; the i/4096 term makes each
    // 4 KiB block differ from the others.
    std::string package(3 << 20, '\0');
    for (size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 7 + i / 4096);
    write_file(releases_ / "Velmora", package);
    // secret lies beside releases_, not in it; the "..%2F" request below must not reach it.
    write_file(folder_.path() / "secret", "not for clients");
    // false: plain file requests need no lookups.
    start(false);
    auto http = client();

    const auto part = http.Get("/Velmora", {{"Range", "bytes=10-19"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, package.substr(10, 10));

    // A POST to a release name is the availability question: 200 with a short body for a file that
    // exists.
    const auto available = http.Post("/Velmora", "", "text/plain");
    ASSERT_TRUE(available);
    EXPECT_EQ(available->status, 200);
    EXPECT_LT(available->body.size(), 16u);
    // An unknown name, an encoded "../", a dot file and an encoded NUL all get the 404 page, by
    // POST and by GET.
    for (const char* missing : {"/Other.exe", "/..%2Fsecret", "/.hidden", "/renew%00"}) {
        SCOPED_TRACE(missing);
        const auto answer = http.Post(missing, "", "text/plain");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 404);
        EXPECT_NE(answer->body.find("404-页面未找到"), std::string::npos);
        const auto fetched = http.Get(missing);
        ASSERT_TRUE(fetched);
        EXPECT_EQ(fetched->status, 404);
    }
    // Request bodies are bounded: a stated length over the limit is refused
    // before a byte of the body is read.
    const int huge = connect_from("127.0.0.1", service_->port());
    ASSERT_GE(huge, 0);
    ASSERT_TRUE(
        send_all(huge, "POST /Velmora HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n\r\n"));
    EXPECT_EQ(status_of(receive_all(huge)), 413);
    ::close(huge);

    // Several ranges come as one multipart reply; ranges that overlap, too
    // many, or one past the end get 416 and the file's size.
    const auto parts = http.Get("/Velmora", {{"Range", "bytes=100-109, 0-4"}});
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->status, 206);
    EXPECT_NE(parts->get_header_value("Content-Type").find("multipart/byteranges; boundary="),
              std::string::npos);
    // The parts come sorted by start, 0-4 before 100-109, whatever the order in the header, each
    // with its own Content-Range.
    const std::size_t first = parts->body.find("Content-Range: bytes 0-4/3145728\r\n\r\n");
    const std::size_t second = parts->body.find("Content-Range: bytes 100-109/3145728\r\n\r\n");
    ASSERT_NE(first, std::string::npos) << parts->body;
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    // A part's bytes begin after the blank line that ends its headers.
    EXPECT_EQ(parts->body.substr(parts->body.find("\r\n\r\n", first) + 4, 5), package.substr(0, 5));
    EXPECT_EQ(parts->body.substr(parts->body.find("\r\n\r\n", second) + 4, 10),
              package.substr(100, 10));
    // "bytes=0-" plus 699 copies of ",0-" asks for the whole file 700 times.
    std::string whole_file_700_times = "bytes=0-";
    for (int i = 1; i < 700; ++i) whole_file_700_times += ",0-";
    // The last two start past the end; the 26-digit start is too large for 64 bits and still gives
    // 416.
    for (const std::string& range :
         {whole_file_700_times, std::string("bytes=0-99,50-149"), std::string("bytes=99999999999-"),
          std::string("bytes=99999999999999999999999999-")}) {
        SCOPED_TRACE(range.substr(0, 40));
        const auto refused = http.Get("/Velmora", {{"Range", range}});
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 416);
        EXPECT_EQ(refused->get_header_value("Content-Range"), "bytes */3145728");
        // Under 100 bytes: a refusal carries no file content.
        EXPECT_LT(refused->body.size(), 100u);
    }

    // The widget's downloader takes the whole file through its range header.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    const auto target = folder_.path() / "downloaded";
    // The callback may run on another thread, so it sets finished under the mutex and wakes the
    // wait below; start_download must return 1 here.
    ASSERT_EQ(start_download(service_->base_url() + "/Velmora", target.string(),
                             [&](const DownloadProgress& progress) {
                                 if (progress.state != kDownloadFinished) return;
                                 std::lock_guard lock(mutex);
                                 finished = true;
                                 done.notify_all();
                             }),
              1);
    {
        std::unique_lock lock(mutex);
        // wait_for with a predicate rechecks finished, so a wake-up before the wait or a spurious
        // one does no harm; the wait is bounded at 20 s.
        ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(20), [&] { return finished; }));
    }
    while (listed_downloads() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ifstream in(target, std::ios::binary);
    // EXPECT_TRUE on == rather than EXPECT_EQ keeps a failure from printing 3 MiB of bytes.
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == package);
}

// The members the file leaves out come from what the service serves: the
// program file's digest, the cloud-share link and the package's digest; a
// member the file states is served as stated, and a changed release file
// gives its new digest.
TEST_F(ServiceFixture, FillsTheDigestsAndTheShareLinkTheFileLeavesOut) {
    std::filesystem::create_directories(releases_);
    // "{ }" states no member, so all are filled: sha256 from the file "velmora", zdgx_sha256 from
    // the cloud-share package, and zdgx_lj as the service's share link.
    write_file(config_, "{ }");
    write_file(releases_ / "velmora", "program one");
    write_file(releases_ / "Velmora.zip", "package");
    cloud_share_package_ = "Velmora.zip";
    start();
    auto config = [this] {
        RemoteConfig parsed;
        EXPECT_TRUE(
            parse_remote_config(request_remote_config(hosts(), "Velmora", folder_.path()), parsed));
        return parsed;
    };
    RemoteConfig filled = config();
    EXPECT_EQ(filled.sha256, file_sha256(releases_ / "velmora"));
    EXPECT_EQ(filled.zdgx_sha256, file_sha256(releases_ / "Velmora.zip"));
    EXPECT_EQ(filled.zdgx_lj, service_->cloud_share_link());
    EXPECT_EQ(filled.zdgx_lj.rfind("https://" + service_->cloud_share_host() + "/", 0), 0u);

    // A longer rewrite of the program changes the digest on the very next request; no old digest
    // is kept.
    write_file(releases_ / "velmora", "program two, longer");
    EXPECT_EQ(config().sha256, file_sha256(releases_ / "velmora"));

    // A stated member wins even when empty: sha256 "" stays empty and the stated link is kept,
    // while zdgx_sha256, not stated, is still filled.
    write_file(config_,
               "{\"sha256\":\"\",\"zdgx_lj\":\"https://example.com/s/x\",\"bb_id\":\"1.3\"}");
    const RemoteConfig stated = config();
    EXPECT_EQ(stated.sha256, "");
    EXPECT_EQ(stated.zdgx_lj, "https://example.com/s/x");
    EXPECT_EQ(stated.zdgx_sha256, file_sha256(releases_ / "Velmora.zip"));
    EXPECT_EQ(stated.bb_id, "1.3");
}

// The cloud-share pages resolve through the widget's own resolution to a
// link whose extension is "zip"; a form with another sign gets no link.
TEST_F(ServiceFixture, CloudSharePagesResolveToThePackage) {
    std::filesystem::create_directories(releases_);
    write_file(config_, "{}");
    write_file(releases_ / "Velmora.zip", "package bytes");
    cloud_share_package_ = "Velmora.zip";
    start();
    // The share host runs TLS with the service's own certificate authority, so the client trusts
    // that file until the reset at the end; the checks between are EXPECTs, so a failing one does
    // not skip the reset.
    set_extra_ca_file(service_->cloud_share_ca_file());
    Endpoints pages;
    pages.cloud_share_pages = service_->cloud_share_host();
    pages.cloud_share_main = service_->cloud_share_host();
    // Resolution goes through the service's form page, logged as "/ajaxm.php form=ok", and yields
    // an https link on the share host.
    const std::string link = resolve_cloud_share_link(service_->cloud_share_link(), pages);
    EXPECT_EQ(update_extension(link), "zip") << link;
    EXPECT_EQ(link.rfind("https://" + service_->cloud_share_host() + "/", 0), 0u) << link;
    EXPECT_NE(log().find("/ajaxm.php form=ok"), std::string::npos) << log();
    // The link serves the package; another share has no page.
    HttpRequest get;
    get.url = link;
    HttpResult result;
    // http_fetch_object returns the body it fetched: the link serves the package's bytes.
    EXPECT_EQ(http_fetch_object(get, result), "package bytes");
    // A share the service does not know resolves to "".
    EXPECT_EQ(
        resolve_cloud_share_link("https://" + service_->cloud_share_host() + "/s/other", pages),
        "");
    set_extra_ca_file({});
}

// Release files are the plain files of the folder itself: a link placed
// there (to a file outside or inside), a folder or a FIFO is not served,
// not offered and gives no digest.
TEST_F(ServiceFixture, ServesOnlyPlainFilesOfTheReleasesFolder) {
    std::filesystem::create_directories(releases_ / "folder");
    write_file(config_, "{}");
    write_file(folder_.path() / "passwd", "root:x:0:0");
    write_file(releases_ / "real.zip", "package");
    // Besides the plain real.zip: a symlink leading outside the folder, a symlink to a real
    // release inside it, a subfolder and a FIFO.
    std::filesystem::create_symlink(folder_.path() / "passwd", releases_ / "passwd");
    std::filesystem::create_symlink(releases_ / "real.zip", releases_ / "velmora");
    // A FIFO is an entry whose opening for reading blocks until a writer appears.
    ASSERT_EQ(::mkfifo((releases_ / "pipe").c_str(), 0600), 0);
    start(false);
    auto http = client();
    for (const char* path : {"/passwd", "/velmora", "/folder", "/pipe"}) {
        SCOPED_TRACE(path);
        const auto fetched = http.Get(path);
        ASSERT_TRUE(fetched);
        EXPECT_EQ(fetched->status, 404);
        // No answer may hold the outside file's text.
        EXPECT_EQ(fetched->body.find("root:"), std::string::npos);
        const auto asked = http.Post(path, "", "text/plain");
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->status, 404);
    }
    EXPECT_EQ(http.Get("/real.zip")->body, "package");
    const auto renew = http.Get("/renew?sign=" + make_signature());
    ASSERT_TRUE(renew);
    // "{}" with nothing filled: the symlinked "velmora" gives no sha256 either.
    EXPECT_EQ(renew->body, "{}");
}

// The signatures written beside the release files fill "sig" and
// "zdgx_sig" as the digests fill theirs; a stated member is served as
// stated, and a signature file that is not one line of Base64 fills nothing.
TEST_F(ServiceFixture, FillsTheReleaseSignaturesTheFileLeavesOut) {
    std::filesystem::create_directories(releases_);
    write_file(config_, "{\"bb_id\":\"1.3\"}");
    write_file(releases_ / "velmora", "program");
    // Leading spaces and the trailing "\n" or "\r\n" are trimmed, so the served values are the
    // bare Base64.
    write_file(releases_ / "velmora.sig", "  MEUCIQDx+/abc=\n");
    write_file(releases_ / "Velmora.zip", "package");
    write_file(releases_ / "Velmora.zip.sig", "cGFja2FnZQ==\r\n");
    cloud_share_package_ = "Velmora.zip";
    start();
    auto reply = [this] {
        JsonDocument document;
        const std::string text = request_remote_config(hosts(), "Velmora", folder_.path());
        EXPECT_TRUE(document.parse(text)) << text;
        return document;
    };
    JsonDocument filled = reply();
    EXPECT_EQ(filled.get_text("['sig']"), "MEUCIQDx+/abc=");
    EXPECT_EQ(filled.get_text("['zdgx_sig']"), "cGFja2FnZQ==");
    EXPECT_EQ(filled.get_text("['bb_id']"), "1.3");

    // A line with characters outside Base64 fills nothing: "sig" is absent from the reply, not
    // empty, while the stated "zdgx_sig" is served as stated.
    write_file(releases_ / "velmora.sig", "not base64 <script>\n");
    write_file(config_, "{\"zdgx_sig\":\"stated\"}");
    JsonDocument stated = reply();
    EXPECT_EQ(stated.type_of("['sig']"), JsonKind::Missing);
    EXPECT_EQ(stated.get_text("['zdgx_sig']"), "stated");
}

// Refusals come in floods: their log lines are rate-limited, while every
// line stays bounded and names client, path, status and time.
TEST_F(ServiceFixture, LogsEveryRequestAndRateLimitsRefusals) {
    std::filesystem::create_directories(releases_);
    write_file(config_, "{}");
    start(false);
    auto http = client();
    ASSERT_EQ(http.Get("/renew?sign=" + make_signature())->status, 200);
    // 8000 characters of path on each of 300 refusals: every logged line stays under 600
    // characters, so the path is cut, and the line count stays under 100, so most refusals are not
    // logged one by one.
    const std::string long_path = "/" + std::string(8000, 'a');
    for (int i = 0; i < 300; ++i) ASSERT_EQ(http.Get(long_path + "?sign=bad")->status, 404);
    const std::string logged = log();
    EXPECT_NE(logged.find(" 127.0.0.1 GET /renew 200 "), std::string::npos) << logged;
    std::istringstream lines(logged);
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);) {
        ++count;
        EXPECT_LT(line.size(), 600u);
    }
    EXPECT_GT(count, 5u);
    EXPECT_LT(count, 100u);
}

TEST(ServiceLogRateLimit, LetsABurstThroughThenAFewPerSecond) {
    // The results fix how the limit behaves: 20 pass at once, so 20 is the burst; 5 more pass half
    // a second later, a refill of 10 a second.
    LogRateLimit limit(10, 20);
    const auto start = LogRateLimit::Clock::now();
    int admitted = 0;
    for (int i = 0; i < 1000; ++i) admitted += limit.admit(start) ? 1 : 0;
    EXPECT_EQ(admitted, 20);
    // take_suppressed reports the 980 refused of 1000 and resets, so the second call gives 0.
    EXPECT_EQ(limit.take_suppressed(), 980u);
    EXPECT_EQ(limit.take_suppressed(), 0u);
    // Half a second later, five more.
    admitted = 0;
    for (int i = 0; i < 100; ++i)
        admitted += limit.admit(start + std::chrono::milliseconds(500)) ? 1 : 0;
    EXPECT_EQ(admitted, 5);
    // A quiet hour refills the burst, no more.
    admitted = 0;
    // An hour would refill 36000 at 10 a second, yet only 20 pass: the burst caps the store.
    for (int i = 0; i < 100; ++i) admitted += limit.admit(start + std::chrono::hours(1)) ? 1 : 0;
    EXPECT_EQ(admitted, 20);
    // log_field escapes control bytes as \xNN in upper-case hex and cuts at 12 characters with
    // "…": "a", "\x0A", "b" and "\x7F" make 10, and "cc" brings it to 12.
    EXPECT_EQ(log_field(std::string("a\nb\x7f") + std::string(300, 'c'), 12), "a\\x0Ab\\x7Fcc…");
}

// Each header is read against a 1000-byte file.
TEST(ServiceRanges, StayWithinTheFile) {
    struct Case {
        std::string header;
        RangeAnswer answer;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // first, length
    } cases[] = {
        {"", RangeAnswer::whole, {}},
        {"bytes=0-9", RangeAnswer::partial, {{0, 10}}},
        {"bytes=990-", RangeAnswer::partial, {{990, 10}}},
        {"bytes=-5", RangeAnswer::partial, {{995, 5}}},
        {"bytes=-5000", RangeAnswer::partial, {{0, 1000}}},
        {"bytes=900-5000", RangeAnswer::partial, {{900, 100}}},
        {"bytes=10-19, 0-4", RangeAnswer::partial, {{0, 5}, {10, 10}}},
        {"bytes=0-4,5-9", RangeAnswer::partial, {{0, 5}, {5, 5}}},
        {"bytes=0-9,2000-", RangeAnswer::partial, {{0, 10}}},
        {"bytes=1000-", RangeAnswer::unsatisfiable, {}},
        {"bytes=99999999999-", RangeAnswer::unsatisfiable, {}},
        {"bytes=184467440737095516160-", RangeAnswer::unsatisfiable, {}},
        {"bytes=0-9,5-14", RangeAnswer::unsatisfiable, {}},
        {"bytes=0-,0-", RangeAnswer::unsatisfiable, {}},
        {"bytes=0-0,2-2,4-4,6-6,8-8,10-10,12-12,14-14,16-16", RangeAnswer::unsatisfiable, {}},
        // Not a range header we read: the whole file, as HTTP allows.
        {"bytes=9-5", RangeAnswer::whole, {}},
        {"bytes=a-b", RangeAnswer::whole, {}},
        {"items=0-9", RangeAnswer::whole, {}},
        {"bytes=", RangeAnswer::whole, {}},
        {"bytes=5", RangeAnswer::whole, {}},
    };
    // A suffix range counts from the end and is cut to the file (-5 gives 995, 5; -5000 the whole
    // file); an end past the file is cut to 999; ranges are sorted and adjacent ones stay
    // separate; a range past the end is dropped when another can be met; overlap, all ranges past
    // the end, or nine ranges give unsatisfiable.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const RangeRequest request = read_range_header(c.header, 1000);
        EXPECT_EQ(request.answer, c.answer);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
        for (const ByteRange& range : request.ranges) got.emplace_back(range.first, range.length);
        EXPECT_EQ(got, c.ranges);
    }
    // On an empty file even "bytes=0-" has no byte to give.
    EXPECT_EQ(read_range_header("bytes=0-", 0).answer, RangeAnswer::unsatisfiable);
}

// The service program under hostile traffic: every flood gets a 4xx or a
// closed connection, memory stays bounded, and normal clients are answered
// throughout. Clients come from many loopback addresses, as from many hosts.
TEST(ServiceUnderHostileTraffic, RefusesFloodsAndKeepsAnsweringOthers) {
    TempFolder folder("velmora_service_hostile_");
    std::filesystem::create_directories(folder.path() / "releases");
    write_file(folder.path() / "config.json", "{\"bb_id\":\"1.2\"}");
    write_file(folder.path() / "releases" / "velmora", std::string(10 << 20, 'v'));
    ChildProcess child;
    // --per-client 8 is what makes a ninth connection from one address refused; the idle timeout
    // and the request timeout of 1500 ms are what close the silent and trickling clients below.
    const int port =
        start_service(child,
                      {"--config", (folder.path() / "config.json").string(), "--releases",
                       (folder.path() / "releases").string(), "--port", "0", "--per-client", "8",
                       "--idle-timeout", "1", "--request-timeout", "1500"},
                      folder.path() / "service.log");
    ASSERT_GT(port, 0) << child.output();
    // "Connection: close" makes the service close after the reply, so receive_all returns at once
    // instead of running into the 20-second limit.
    const std::string renew =
        "GET /renew?sign=" + make_signature() + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    auto normal_request = [&] {
        const int fd = connect_from("127.0.0.1", port);
        const bool sent = fd >= 0 && send_all(fd, renew);
        const std::string reply = sent ? receive_all(fd) : std::string();
        if (fd >= 0) ::close(fd);
        return status_of(reply);
    };
    // A first answered request shows the service works before any flood, and the RSS taken after
    // it is the baseline for the memory check.
    ASSERT_EQ(normal_request(), 200);
    const long before_kib = memory_kib(child.pid(), "VmRSS");

    // A flood of short header lines (up to 100 MiB): refused with 431 once
    // the header block is full, not read to the end.
    {
        const int fd = connect_from("127.0.0.2", port);
        ASSERT_GE(fd, 0);
        std::string lines;
        // 8192 lines of 8 bytes make 64 KiB per send; sending stops at the first failed send,
        // which comes once the service has refused and closed.
        for (int i = 0; i < 8192; ++i) lines += "X-A: b\r\n";
        bool sending = send_all(fd, "GET /renew HTTP/1.1\r\nHost: x\r\n");
        for (std::size_t sent = 0; sending && sent < (100u << 20); sent += lines.size())
            sending = send_all(fd, lines);
        EXPECT_FALSE(sending) << "the service read 100 MiB of header lines";
        EXPECT_EQ(status_of(receive_all(fd)), 431);
        ::close(fd);
    }
    // Many header lines within a small block, a stated body over the limit,
    // a chunked one over it (16 MiB, drained and refused), and a POST
    // without a length (no body: answered at once).
    std::string many_lines = "GET /renew HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 200; ++i) many_lines += "A: b\r\n";
    struct Flood {
        std::string head;
        std::size_t chunked_bytes;
        int status;
    } floods[] = {
        {many_lines + "\r\n", 0, 431},
        {"POST /velmora HTTP/1.1\r\nHost: x\r\nContent-Length: 300000000\r\n\r\n", 0, 413},
        {"POST /velmora HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", 16u << 20, 413},
        {"POST /velmora HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 0, 200},
    };
    std::string ranges = "GET /velmora HTTP/1.1\r\nHost: x\r\nConnection: close\r\nRange: bytes=0-";
    for (int i = 1; i < 700; ++i) ranges += ",0-";
    for (const Flood& flood : floods) {
        SCOPED_TRACE(flood.head.substr(0, 40));
        const int fd = connect_from("127.0.0.3", port);
        ASSERT_GE(fd, 0);
        bool sending = send_all(fd, flood.head);
        // "10000" is the hex chunk size, 65536, matching the 0x10000 bytes of data; 256 chunks
        // make the 16 MiB.
        const std::string chunk = "10000\r\n" + std::string(0x10000, 'c') + "\r\n";
        for (std::size_t sent = 0; sending && sent < flood.chunked_bytes; sent += 0x10000)
            sending = send_all(fd, chunk);
        // The closing zero chunk is sent only if the service was still reading.
        if (sending && flood.chunked_bytes > 0) send_all(fd, "0\r\n\r\n");
        EXPECT_EQ(status_of(receive_all(fd)), flood.status);
        ::close(fd);
    }
    {
        const int fd = connect_from("127.0.0.3", port);
        ASSERT_GE(fd, 0);
        // 700 whole-file ranges of the 10 MiB file: a 416 under 1000 bytes, not a multipart copy
        // of the file.
        ASSERT_TRUE(send_all(fd, ranges + "\r\n\r\n"));
        const std::string reply = receive_all(fd);
        EXPECT_EQ(status_of(reply), 416);
        EXPECT_LT(reply.size(), 1000u);
        ::close(fd);
    }
    // VmHWM is the peak since start; bounding its rise over the earlier RSS at 32 MiB covers every
    // flood above, including the 100 MiB header flood and the 16 MiB chunked body.
    const long peak_kib = memory_kib(child.pid(), "VmHWM");
    EXPECT_LT(peak_kib - before_kib, 32 * 1024) << "from " << before_kib << " KiB";

    // 200 clients trickling their headers and 200 that send nothing, from
    // 50 addresses: normal requests are answered while they wait, and the
    // service closes them all (request time and idle timeout).
    std::vector<int> slow;
    std::vector<int> silent;
    for (int i = 0; i < 200; ++i) {
        const std::string trickling = "127.0.1." + std::to_string(1 + i / 8);
        const std::string quiet = "127.0.2." + std::to_string(1 + i / 8);
        slow.push_back(connect_from(trickling, port));
        silent.push_back(connect_from(quiet, port));
        ASSERT_GE(slow.back(), 0);
        ASSERT_GE(silent.back(), 0);
    }
    // The ninth connection of one address is refused at once.
    const int ninth = connect_from("127.0.1.1", port);
    ASSERT_GE(ninth, 0);
    const std::string header = "GET /renew HTTP/1.1\r\nHost: x\r\nX-Slow: ";
    std::size_t answered = 0;
    std::size_t slow_closed = 0;
    std::size_t silent_closed = 0;
    // At most 400 rounds of 50 ms, about 20 s. Each round sends one byte per trickling client, the
    // request head and then 'a' into X-Slow forever, so its header never ends and only the request
    // time limit can close it.
    for (int round = 0; round < 400 && (slow_closed < slow.size() || silent_closed < silent.size());
         ++round) {
        for (int& fd : slow) {
            if (fd < 0) continue;
            const char byte = round < static_cast<int>(header.size()) ? header[round] : 'a';
            // A failed send or a close seen by closed_by_server counts the connection as closed
            // once, and its fd becomes -1 so it is skipped from then on.
            if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1 || closed_by_server(fd)) {
                ::close(fd);
                fd = -1;
                ++slow_closed;
            }
        }
        for (int& fd : silent) {
            if (fd >= 0 && closed_by_server(fd)) {
                ::close(fd);
                fd = -1;
                ++silent_closed;
            }
        }
        if (round < 20) answered += normal_request() == 200 ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(answered, 20u);
    EXPECT_EQ(slow_closed, slow.size());
    EXPECT_EQ(silent_closed, silent.size());
    // The ninth connection must be closed, or give nothing before the 20 s limit.
    EXPECT_TRUE(closed_by_server(ninth) || receive_all(ninth).empty());
    ::close(ninth);
    EXPECT_EQ(normal_request(), 200);
    // The log holds the refusals, rate-limited.
    EXPECT_TRUE(child.wait_for_output(" GET /renew 431 ")) << child.output().substr(0, 2000);
    EXPECT_TRUE(child.wait_for_output("did not send a request within 1500 ms"));
    // The whole output stays under 64 KiB after hundreds of refusals, which shows the rate limit
    // at work in the program too.
    EXPECT_LT(child.output().size(), 64u * 1024);
}

// The deploy files at work: the service started with the systemd unit's
// command line (on a read-only releases folder), nginx from the template
// in front with TLS; a client's start and a direct download go through it.
TEST(ServiceBehindNginx, StartAndDirectDownloadGoThroughTheFront) {
    // Runs only where nginx is at this path; elsewhere the test is skipped, not failed.
    const std::filesystem::path nginx = "/usr/sbin/nginx";
    if (!std::filesystem::exists(nginx))
        GTEST_SKIP() << "nginx is not installed (Debian package nginx)";
    TempFolder folder("velmora_service_nginx_");
    const auto releases = folder.path() / "releases";
    std::filesystem::create_directories(releases);
    std::string program(3 << 20, '\0');
    // The i/999 term makes blocks of 999 bytes differ from one another.
    for (size_t i = 0; i < program.size(); ++i) program[i] = static_cast<char>(i * 13 + i / 999);
    write_file(releases / "velmora", program);
    write_file(folder.path() / "passwd", "root:x:0:0");
    // A symlink in the releases folder to a file outside it, which neither nginx nor the service
    // may serve.
    std::filesystem::create_symlink(folder.path() / "passwd", releases / "passwd");
    write_file(folder.path() / "config.json", "{\"bb_id\":\"1.3\",\"qzgx\":\"0\"}");
    ::chmod(releases.c_str(), 0555);

    // The unit's ExecStart, with this test's paths and a free port.
    const std::string unit =
        read_file(std::filesystem::path(VELMORA_SERVICE_DEPLOY) / "velmora-service.service");
    const std::size_t exec = unit.find("\nExecStart=");
    ASSERT_NE(exec, std::string::npos);
    // exec + 11 skips "\nExecStart=" (1 + 10 characters), and the length runs to the end of that
    // line; the command is then split at whitespace.
    std::istringstream command(unit.substr(exec + 11, unit.find('\n', exec + 1) - exec - 11));
    std::vector<std::string> arguments;
    for (std::string word; command >> word;) {
        if (word == "/etc/velmora/config.json") word = (folder.path() / "config.json").string();
        if (word == "/srv/velmora/releases") word = releases.string();
        // Port 0 lets the service pick one, read back by start_service.
        if (word == "8080") word = "0";
        arguments.push_back(word);
    }
    // The unit must start the installed binary; that word is dropped, since start_service puts the
    // test's build in front.
    ASSERT_EQ(arguments.front(), "/usr/local/bin/velmora-service");
    arguments.erase(arguments.begin());
    // The client below sends its lookups straight to the service port, so the service must answer
    // them.
    arguments.push_back("--answer-lookups");
    ChildProcess service;
    const int service_port = start_service(service, arguments, folder.path() / "service.log");
    ASSERT_GT(service_port, 0) << service.output();

    SelfSignedCertificate certificate;
    ASSERT_TRUE(certificate.valid());
    const int http_port = free_port();
    const int https_port = free_port();
    std::string site =
        read_file(std::filesystem::path(VELMORA_SERVICE_DEPLOY) / "nginx-velmora.conf");
    const std::pair<std::string, std::string> fills[] = {
        {"@SERVER_NAME@", "localhost 127.0.0.1"},
        {"@HTTPS_PORT@", "127.0.0.1:" + std::to_string(https_port)},
        {"@HTTP_PORT@", "127.0.0.1:" + std::to_string(http_port)},
        {"@CERTIFICATE_KEY@", certificate.key.string()},
        {"@CERTIFICATE@", certificate.certificate.string()},
        {"@RELEASES@", releases.string()},
        {"@SERVICE@", "127.0.0.1:" + std::to_string(service_port)},
    };
    for (const auto& [name, value] : fills) {
        ASSERT_NE(site.find(name), std::string::npos) << name;
        // Each placeholder must be in the template; every occurrence is replaced, not only the
        // first.
        for (std::size_t at; (at = site.find(name)) != std::string::npos;)
            site.replace(at, name.size(), value);
    }
    // An '@' followed by a capital letter at this point would be a placeholder left unfilled.
    for (std::size_t at = site.find('@'); at != std::string::npos; at = site.find('@', at + 1))
        EXPECT_FALSE(std::isupper(static_cast<unsigned char>(site[at + 1]))) << site.substr(at, 20);
    const auto prefix = folder.path() / "nginx";
    std::filesystem::create_directories(prefix);
    write_file(prefix / "site.conf", site);
    const std::string p = prefix.string();
    // A foreground nginx without a master process, whose pid, logs and temp paths all lie under
    // the prefix, so it needs no system folder; the site file is included in its http block.
    write_file(prefix / "nginx.conf",
               "daemon off;\nmaster_process off;\npid " + p + "/nginx.pid;\nerror_log " + p +
                   "/error.log warn;\nevents { worker_connections 256; }\nhttp {\n  access_log " +
                   p + "/access.log;\n  client_body_temp_path " + p + "/body;\n  proxy_temp_path " +
                   p + "/proxy;\n  fastcgi_temp_path " + p + "/fastcgi;\n  uwsgi_temp_path " + p +
                   "/uwsgi;\n  scgi_temp_path " + p + "/scgi;\n  include " + p +
                   "/site.conf;\n}\n");
    ChildProcess front;
    ASSERT_TRUE(
        front.start({nginx.string(), "-p", p, "-e", p + "/error.log", "-c", p + "/nginx.conf"},
                    folder.path() / "nginx.out"));
    bool up = false;
    // Up to 400 tries 25 ms apart for the HTTPS port to accept a connection.
    for (int i = 0; i < 400 && !up; ++i) {
        const int fd = connect_from("127.0.0.1", https_port);
        up = fd >= 0;
        if (fd >= 0)
            ::close(fd);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(up) << front.output() << read_file(prefix / "error.log");

    // The client's start: the signed request through the front.
    Endpoints hosts;
    // The base URL is nginx's plain HTTP port; the lookups go straight to the service port.
    hosts.service_base_url = "http://127.0.0.1:" + std::to_string(http_port);
    hosts.dns_resolver = "127.0.0.1:" + std::to_string(service_port);
    hosts.ip_location = hosts.dns_resolver;
    RemoteConfig config;
    ASSERT_TRUE(fetch_remote_config(hosts, "Velmora", folder.path(), config));
    EXPECT_EQ(config.bb_id, "1.3");
    // sha256 is filled by the service from the release file, and the download below must match it.
    EXPECT_EQ(config.sha256, file_sha256(releases / "velmora"));

    // The direct update's availability question and the 404 page come from
    // the service; the file and its ranges from nginx, links not followed.
    httplib::Client plain("127.0.0.1", http_port);
    const auto available = plain.Post("/velmora", "", "text/plain");
    ASSERT_TRUE(available);
    EXPECT_EQ(available->status, 200);
    // /passwd is the symlink: neither request may show the outside file's text.
    for (const char* missing : {"/Other.exe", "/passwd"}) {
        const auto answer = plain.Post(missing, "", "text/plain");
        ASSERT_TRUE(answer);
        EXPECT_NE(answer->body.find("404-页面未找到"), std::string::npos) << answer->body;
        EXPECT_EQ(plain.Get(missing)->body.find("root:"), std::string::npos);
    }
    const auto part = plain.Get("/velmora", {{"Range", "bytes=5-14"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, program.substr(5, 10));

    // The download over TLS with the widget's downloader.
    set_extra_ca_file(certificate.certificate);
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    const auto target = folder.path() / "downloaded";
    ASSERT_EQ(start_download("https://127.0.0.1:" + std::to_string(https_port) + "/velmora",
                             target.string(),
                             [&](const DownloadProgress& progress) {
                                 if (progress.state != kDownloadFinished) return;
                                 std::lock_guard lock(mutex);
                                 finished = true;
                                 done.notify_all();
                             }),
              1);
    {
        std::unique_lock lock(mutex);
        // EXPECT, not ASSERT, so the certificate trust and the folder's mode are still reset after
        // a timeout.
        EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds(60), [&] { return finished; }));
    }
    while (listed_downloads() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Trust in the test certificate ends here, before the digest check, so it does not carry into
    // later tests.
    set_extra_ca_file({});
    // Comparing the downloaded file's digest with the one the service served ties nginx's file to
    // the config.
    EXPECT_EQ(file_sha256(target), config.sha256);
    // The service saw the start, with the client named by the front (its
    // log reaches stdout within a second).
    EXPECT_TRUE(service.wait_for_output(" 127.0.0.1 GET /renew 200 ")) << service.output();
    ::chmod(releases.c_str(), 0755);
}

// Each step leaves one fault in the options, and start() must return a message naming it: no
// config file, bad JSON, a releases path that is no folder, and a share package not among the
// release files.
TEST(ServiceStart, ClearErrorsForABadConfigFile) {
    TempFolder folder("velmora_service_");
    const auto config = folder.path() / "config.json";
    ServiceOptions options;
    options.config_file = config;
    options.port = 0;
    // A fresh ConfigService for each check, so no state from an earlier failed start carries over.
    EXPECT_NE(ConfigService(options).start().find("config.json: cannot read it"),
              std::string::npos);
    write_file(config, "{\"bb_id\" 1}");
    EXPECT_NE(ConfigService(options).start().find("not valid JSON at line 1"), std::string::npos);
    write_file(config, "{}");
    options.releases = folder.path() / "missing";
    EXPECT_NE(ConfigService(options).start().find("not a folder"), std::string::npos);
    options.releases = folder.path();
    options.cloud_share_package = "Velmora.zip";
    EXPECT_NE(ConfigService(options).start().find("not a file of the releases folder"),
              std::string::npos);
}

}  // namespace
}  // namespace velmora
