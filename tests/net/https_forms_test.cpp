// The request forms over TLS against servers that need OpenSSL in the test
// process (a self-signed cpp-httplib server, node's HTTP/2 server): Linux
// only, since no OpenSSL is built for Windows here. The Windows transport's
// certificate checks run under Wine against the Linux side's servers.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "data/program_text.h"
#include "http_form_fetch.h"
#include "net/tls_trust.h"
#include "support/temp_folder.h"

namespace velmora {
namespace {

// Trusts `ca_file` besides the system store while it lives.
class TrustedCa {
  public:
    // Hands ca_file to set_extra_ca_file for as long as this object lives; an empty path, as in
    // the "system store alone" case, adds no extra CA.
    explicit TrustedCa(const std::filesystem::path& ca_file) { set_extra_ca_file(ca_file); }
    // Setting an empty path undoes the constructor, so later fetches in the process trust only the
    // system store again.
    ~TrustedCa() { set_extra_ca_file({}); }
    // Copying is off: a copy's destructor would clear the extra CA while the original still relies
    // on it.
    TrustedCa(const TrustedCa&) = delete;
    TrustedCa& operator=(const TrustedCa&) = delete;
};

// An HTTPS server that offers HTTP/2 by ALPN and takes HTTP/1.1 too
// (tests/net/http2_server.js under node). Each reply sets the cookie
// "sid=42" and describes the request: "<version> <method>", the header names
// as they arrived, an empty line, the body.
class Http2Server {
  public:
    // Runs node on the fixture script with the certificate and key paths, and takes the listening
    // port from the first line the script writes to stdout.
    explicit Http2Server(const testing::SelfSignedCertificate& certificate) {
        const std::string script =
            (std::filesystem::path(VELMORA_FIXTURES).parent_path() / "net" / "http2_server.js")
                .string();
        int out[2];
        // Without a pipe, pid_ stays -1 and port_ stays 0, which the test reports as node not
        // running.
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        // Child side: stdout goes into the pipe, and exit code 127 ends the child if node cannot
        // be started, so it never returns into the test.
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::execlp("node", "node", script.c_str(), certificate.certificate.c_str(),
                     certificate.key.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // Reads one byte at a time up to the first newline. Each wait is capped at 20 seconds by
        // poll, and end of input also stops the loop; that comes when the child exits, since the
        // parent closed its own write end.
        std::string line;
        pollfd entry{out[0], POLLIN, 0};
        char c = 0;
        while (line.find('\n') == std::string::npos && ::poll(&entry, 1, 20000) > 0 &&
               ::read(out[0], &c, 1) == 1)
            line += c;
        ::close(out[0]);
        // atoi gives 0 for an empty or non-numeric line, for instance when node is missing, and
        // the port check in the test catches that.
        port_ = std::atoi(line.c_str());
    }
    ~Http2Server() {
        // pid_ is -1 when pipe or fork failed; only a started child is sent SIGTERM and then
        // reaped by waitpid.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    Http2Server(const Http2Server&) = delete;
    Http2Server& operator=(const Http2Server&) = delete;

    int port() const { return port_; }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
};

TEST(HttpForms, SpeakHttp11ToAServerOfferingHttp2) {
    testing::SelfSignedCertificate certificate;
    ASSERT_TRUE(certificate.valid());
    Http2Server server(certificate);
    ASSERT_GT(server.port(), 0) << "node could not run tests/net/http2_server.js";
    TrustedCa trusted(certificate.certificate);
    // Each case pairs a form and a method with the server's description of what it received.
    struct Case {
        Form form;
        HttpMethod method;
        std::string described;  // what the server saw, up to the body
    };
    // The extra header is passed as "x-custom-name", yet each form is expected to deliver it as
    // "X-Custom-Name" and in a header order of its own. Only POST adds Content-Type and
    // Content-Length, and only winhttp sends Cache-Control.
    const Case cases[] = {
        {Form::winhttp, HttpMethod::get,
         "1.1 GET\nHost\nX-Custom-Name\nUser-Agent\nAccept\nAccept-Encoding\nAccept-Language\n"
         "Cache-Control\n\n"},
        {Form::winhttp, HttpMethod::post,
         "1.1 POST\nHost\nX-Custom-Name\nUser-Agent\nAccept\nAccept-Encoding\nAccept-Language\n"
         "Content-Type\nCache-Control\nContent-Length\n\na=1"},
        {Form::object, HttpMethod::get,
         "1.1 GET\nHost\nX-Custom-Name\nAccept\nReferer\nAccept-Language\nUser-Agent\n\n"},
        {Form::object, HttpMethod::post,
         "1.1 POST\nHost\nX-Custom-Name\nAccept\nReferer\nAccept-Language\nUser-Agent\n"
         "Content-Type\nContent-Length\n\na=1"},
        {Form::internet, HttpMethod::get,
         "1.1 GET\nHost\nUser-Agent\nX-Custom-Name\nAccept\nReferer\nAccept-Language\n\n"},
        {Form::internet, HttpMethod::post,
         "1.1 POST\nHost\nUser-Agent\nX-Custom-Name\nAccept\nReferer\nAccept-Language\n"
         "Content-Type\nContent-Length\n\na=1"},
    };
    for (const Case& c : cases) {
        HttpRequest request;
        request.url = "https://127.0.0.1:" + std::to_string(server.port()) + "/h2";
        request.method = c.method;
        request.extra_headers = "x-custom-name: 1";
        if (c.method == HttpMethod::post) request.post_text = "a=1";
        HttpResult result;
        fetch(c.form, request, result);
        SCOPED_TRACE(result.response_headers);
        // The description starts with "1.1", which shows the client kept to HTTP/1.1 although the
        // server offered HTTP/2 by ALPN.
        EXPECT_EQ(result.body, c.described);
        // rfind at position 0 is a starts-with check: the raw headers must open with the HTTP/1.1
        // status line.
        EXPECT_EQ(result.response_headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
        EXPECT_EQ(result.cookies_out, "sid=42");
        // status_text is checked for winhttp alone, and status_code for object alone.
        if (c.form == Form::winhttp) {
            EXPECT_EQ(result.status_text, "200 OK");
        }
        if (c.form == Form::object) {
            EXPECT_EQ(result.status_code, 200);
        }
    }
}

TEST(HttpForms, CertificatesAreVerified) {
    testing::SelfSignedCertificate certificate;
    testing::SelfSignedCertificate other;
    ASSERT_TRUE(certificate.valid() && other.valid());
    httplib::SSLServer server(certificate.certificate.c_str(), certificate.key.c_str());
    ASSERT_TRUE(server.is_valid());
    // Atomic because the handler runs on the server's thread while the test thread reads the
    // count.
    std::atomic<int> arrived{0};
    server.Post("/secure", [&](const httplib::Request& request, httplib::Response& response) {
        ++arrived;
        response.set_content("secret for " + request.body, "text/plain");
    });
    // bind_to_any_port picks a free port first, so listening can run on its own thread; the test
    // waits until it is running before any fetch.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    struct Case {
        const char* trust;
        std::filesystem::path ca_file;
        bool trusted;
    };
    // Only the server's own self-signed certificate, given as extra CA, lets the handshake
    // succeed; a CA file that does not exist must not loosen the check.
    const Case cases[] = {
        {"the system store alone", {}, false},
        {"another CA", other.certificate, false},
        {"a CA file that is missing", other.certificate.parent_path() / "none.pem", false},
        {"the server's own certificate", certificate.certificate, true},
    };
    // arrived is never reset, so the expected count grows by one per trusted fetch across all
    // cases and ends at 3 after the last case.
    int expected_arrivals = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trust);
        // Scoped to the case: each iteration's trust ends before the next one is set.
        TrustedCa trusted(c.ca_file);
        for (Form form : {Form::winhttp, Form::object, Form::internet}) {
            HttpRequest request;
            request.url = "https://127.0.0.1:" + std::to_string(port) + "/secure";
            request.method = HttpMethod::post;
            request.post_text = "a=1";
            HttpResult result;
            // fetch returns the body, and an untrusted handshake yields an empty string.
            EXPECT_EQ(fetch(form, request, result), c.trusted ? "secret for a=1" : "");
            if (form == Form::winhttp) {
                // When the certificate is rejected, winhttp's status_text carries the fixed
                // failure message passed through VELMORA_GBK.
                EXPECT_EQ(result.status_text,
                          c.trusted ? "200 OK" : VELMORA_GBK("忽略错误/证书错误  失败！"));
            }
            if (c.trusted) ++expected_arrivals;
        }
        // An untrusted server never sees a request, let alone its body.
        EXPECT_EQ(arrived, expected_arrivals);
    }
    // stop ends listen_after_bind on the server thread, and join then waits for that thread.
    server.stop();
    thread.join();
}

TEST(TlsTrust, SystemStoreIsReadThroughAHashedFolderOnly) {
    TempFolder temp;
    struct Case {
        const char* folder;
        std::vector<std::string> files;
        bool hashed;
    };
    // A folder counts only when it holds a name of exactly eight hex digits (either case), a dot
    // and a digit. A bundle file, a non-hex character, a missing or non-numeric suffix, or nine
    // hex digits do not qualify.
    const Case cases[] = {
        {"hashed", {"ca-certificates.crt", "5ed36f99.0"}, true},
        {"second of a hash", {"0a3c2b7F.1"}, true},
        {"bundle only", {"ca-certificates.crt", "README"}, false},
        {"near misses", {"5ed36f9g.0", "5ed36f99.", "5ed36f99.r0", "5ed36f990.0"}, false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::filesystem::path folder = temp.path() / c.folder;
        std::filesystem::create_directories(folder);
        // Each file holds a dummy byte, since only the file names decide.
        for (const std::string& name : c.files) std::ofstream(folder / name) << "x";
        // The result is the folder as given, or an empty string.
        EXPECT_EQ(hashed_ca_directory(folder), c.hashed ? folder.string() : std::string());
    }
    // A missing path and a plain file both give an empty string too.
    EXPECT_EQ(hashed_ca_directory(temp.path() / "missing"), std::string());
    std::ofstream(temp.path() / "plain-file") << "x";
    EXPECT_EQ(hashed_ca_directory(temp.path() / "plain-file"), std::string());
}

}  // namespace
}  // namespace velmora
