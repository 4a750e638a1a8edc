#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "data/program_text.h"
#include "http_form_fetch.h"
#include "net/http_internet.h"
#include "net/http_object.h"
#include "net/http_transport.h"
#include "net/http_winhttp.h"
#include "net/message_pump.h"
#include "net/tls_trust.h"
#include "support/loopback_servers.h"
#include "support/temp_folder.h"

namespace velmora {
namespace {

using testing::RawHttpServer;
using testing::RawReply;
using testing::request_body;
using testing::request_header_lines;
using testing::request_line;

const char kUa5[] =
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)";
const char kUa4[] = "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

TEST(HttpForms, DefaultHeaderBlocksOnTheWire) {
    RawHttpServer server(answer("200 OK", "", "ok"));
    const std::string url = server.url("/p?q=1");
    struct Case {
        Form form;
        HttpMethod method;
        Lines expected;
    };
    const Case cases[] = {
        {Form::winhttp,
         HttpMethod::get,
         {kUa5, "Accept: text/html, application/xhtml+xml, */*", "Accept-Encoding: identity",
          "Accept-Language: zh-cn", "Cache-Control: no-cache", "Content-Length: 3"}},
        {Form::winhttp,
         HttpMethod::post,
         {kUa5, "Accept: text/html, application/xhtml+xml, */*", "Accept-Encoding: identity",
          "Accept-Language: zh-cn", "Content-Type: application/x-www-form-urlencoded",
          "Cache-Control: no-cache", "Content-Length: 3"}},
        {Form::object,
         HttpMethod::get,
         {"Accept: */*", "Referer: " + url, "Accept-Language: zh-cn", kUa4, "Content-Length: 3"}},
        {Form::object,
         HttpMethod::post,
         {"Accept: */*", "Referer: " + url, "Accept-Language: zh-cn", kUa4,
          "Content-Type: application/x-www-form-urlencoded", "Content-Length: 3"}},
        {Form::internet,
         HttpMethod::get,
         {kUa4, "Accept: */*", "Referer: " + url, "Accept-Language: zh-cn"}},
        {Form::internet,
         HttpMethod::post,
         {kUa4, "Accept: */*", "Referer: " + url, "Accept-Language: zh-cn",
          "Content-Type: application/x-www-form-urlencoded", "Content-Length: 3"}},
    };
    for (const Case& c : cases) {
        HttpRequest request;
        request.url = url;
        request.method = c.method;
        request.post_text = "a=1";
        HttpResult result;
        EXPECT_EQ(fetch(c.form, request, result), "ok");
        const std::string wire = server.last_request();
        SCOPED_TRACE(wire);
        EXPECT_EQ(request_line(wire),
                  std::string(c.method == HttpMethod::post ? "POST" : "GET") + " /p?q=1 HTTP/1.1");
        EXPECT_EQ(lines_after_host(wire, server.port()), c.expected);
        // GET bodies go out with the WinHTTP and object forms, never with the
        // internet form.
        const std::string expected_body =
            (c.method == HttpMethod::post || c.form != Form::internet) ? "a=1" : "";
        EXPECT_EQ(request_body(wire), expected_body);
    }
}

TEST(HttpForms, MethodCodesAndOutOfRangeVerbs) {
    RawHttpServer server(answer("200 OK", "", ""));
    // The stored codes, and codes outside the table.
    const std::pair<int, std::string> cases[] = {
        {0, "GET"},    {1, "POST"},  {3, "PUT"}, {4, "OPTIONS"},
        {5, "DELETE"}, {6, "TRACE"}, {8, "GET"}, {-1, "GET"},
    };
    for (const auto& [method, verb] : cases) {
        for (Form form : {Form::winhttp, Form::object, Form::internet}) {
            HttpRequest request;
            request.url = server.url("/m");
            request.method = HttpMethod{method};
            HttpResult result;
            fetch(form, request, result);
            EXPECT_EQ(request_line(server.last_request()), verb + " /m HTTP/1.1") << method;
        }
    }
}

TEST(HttpForms, CallerHeadersReplaceDefaultsAndAreCapitalised) {
    RawHttpServer server(answer("200 OK", "", ""));
    HttpRequest request;
    request.url = server.url("/");
    request.extra_headers = "user-agent: X\r\nx-requested-with:XMLHttpRequest";
    HttpResult result;

    http_fetch_winhttp(request, result);
    Lines lines = lines_after_host(server.last_request(), server.port());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "User-Agent: X");
    EXPECT_EQ(lines[1], "X-Requested-With:XMLHttpRequest");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("User-Agent", 0) == 0; }),
              1);

    http_fetch_object(request, result);
    lines = lines_after_host(server.last_request(), server.port());
    EXPECT_EQ(lines, (Lines{"User-Agent: X", "X-Requested-With: XMLHttpRequest", "Accept: */*",
                            "Referer: " + request.url, "Accept-Language: zh-cn"}));

    // The internet form's session agent comes from the caller's line; only
    // that one line is sent.
    request.extra_headers = "User-Agent: Foo";
    http_fetch_internet(request, result);
    lines = lines_after_host(server.last_request(), server.port());
    EXPECT_EQ(lines, (Lines{"User-Agent: Foo", "Accept: */*", "Referer: " + request.url,
                            "Accept-Language: zh-cn"}));
}

TEST(HttpForms, KeepAliveLineIsDroppedAndConnectionNotAdded) {
    RawHttpServer server(answer("200 OK", "", ""));
    HttpRequest request;
    request.url = server.url("/");
    request.extra_headers = "Connection: keep-alive\r\nX-A: 1";
    request.complete_headers = false;
    HttpResult result;
    for (Form form : {Form::winhttp, Form::object}) {
        fetch(form, request, result);
        EXPECT_EQ(lines_after_host(server.last_request(), server.port()), (Lines{"X-A: 1"}));
    }
}

TEST(HttpForms, CookiesSentPerForm) {
    RawHttpServer server(answer("200 OK", "", ""));
    struct Case {
        Form form;
        std::optional<std::string> cookies;
        std::optional<std::string> expected_line;  // nullopt: no Cookie line
    };
    const Case cases[] = {
        {Form::winhttp, "a=1", "Cookie: a=1"},
        {Form::winhttp, "Cookie: a=1", "Cookie: a=1"},
        {Form::winhttp, std::nullopt, std::nullopt},
        {Form::object, "a=1; b=2", "Cookie: a=1; b=2"},
        {Form::object, "cookie: a=1", "Cookie: a=1"},
        // Given as empty text, the object form still sets the header.
        {Form::object, "", "Cookie:"},
        {Form::object, std::nullopt, std::nullopt},
        {Form::internet, "a=1", "Cookie: a=1"},
        {Form::internet, "", std::nullopt},
    };
    for (const Case& c : cases) {
        HttpRequest request;
        request.url = server.url("/");
        request.cookies = c.cookies;
        HttpResult result;
        fetch(c.form, request, result);
        const Lines lines = request_header_lines(server.last_request());
        Lines cookie_lines;
        for (const std::string& line : lines) {
            if (line.rfind("Cookie", 0) == 0) cookie_lines.push_back(line);
        }
        if (c.expected_line) {
            EXPECT_EQ(cookie_lines, Lines{*c.expected_line}) << c.cookies.value_or("(none)");
        } else {
            EXPECT_TRUE(cookie_lines.empty()) << c.cookies.value_or("(none)");
        }
    }
}

TEST(HttpForms, SetCookieLinesAreCollectedAndMerged) {
    RawHttpServer server(answer("200 OK", "Set-Cookie: a=1; path=/\r\nSet-Cookie: b=2\r\n", "x"));
    for (Form form : {Form::winhttp, Form::object, Form::internet}) {
        HttpRequest request;
        request.url = server.url("/");
        HttpResult result;
        fetch(form, request, result);
        EXPECT_EQ(result.cookies_out, "a=1; b=2");
        EXPECT_EQ(result.response_headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);

        request.cookies = "a=0; c=3";
        HttpResult merged;
        fetch(form, request, merged);
        EXPECT_EQ(merged.cookies_out, "a=1; b=2; c=3");
    }
}

TEST(HttpForms, RedirectsFollowedUnlessForbidden) {
    RawHttpServer server([](const std::string& request) {
        if (request_line(request) == "GET /start HTTP/1.1")
            return RawReply{RawHttpServer::reply("302 Found", "Location: /next\r\n", "moved")};
        return RawReply{RawHttpServer::reply("200 OK", "", "arrived")};
    });
    for (Form form : {Form::winhttp, Form::object, Form::internet}) {
        HttpRequest request;
        request.url = server.url("/start");
        HttpResult followed;
        EXPECT_EQ(fetch(form, request, followed), "arrived");

        request.forbid_redirect = true;
        HttpResult stopped;
        EXPECT_EQ(fetch(form, request, stopped), "moved");
        if (form == Form::winhttp) {
            EXPECT_EQ(stopped.status_text, "302 Found");
            EXPECT_EQ(stopped.location, "/next");
        }
        if (form == Form::object) {
            EXPECT_EQ(stopped.status_code, 302);
        }
    }
}

TEST(HttpForms, RedirectedPostFollowsThePlatformRules) {
    // "/from/NNN" answers NNN with a Location of "/to".
    RawHttpServer server([](const std::string& request) {
        const std::string line = request_line(request);
        const size_t from = line.find(" /from/");
        if (from != std::string::npos)
            return RawReply{
                RawHttpServer::reply(line.substr(from + 7, 3) + " Moved", "Location: /to\r\n", "")};
        return RawReply{RawHttpServer::reply("200 OK", "", "arrived")};
    });
    struct Case {
        int code;
        std::string verb;  // of the request that reaches /to
        std::string body;
    };
    const Case cases[] = {
        {301, "GET", ""},     {302, "GET", ""},     {303, "GET", ""},
        {307, "POST", "a=1"}, {308, "POST", "a=1"},
    };
    for (Form form : {Form::winhttp, Form::object, Form::internet}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(static_cast<int>(form)) + " " + std::to_string(c.code));
            HttpRequest request;
            request.url = server.url("/from/" + std::to_string(c.code));
            request.method = HttpMethod::post;
            request.post_text = "a=1";
            HttpResult result;
            EXPECT_EQ(fetch(form, request, result), "arrived");
            const std::string wire = server.last_request();
            EXPECT_EQ(request_line(wire), c.verb + " /to HTTP/1.1");
            EXPECT_EQ(request_body(wire), c.body);
            const Lines lines = request_header_lines(wire);
            const bool has_length = std::any_of(
                lines.begin(), lines.end(),
                [](const std::string& line) { return line.rfind("Content-Length:", 0) == 0; });
            EXPECT_EQ(has_length, c.verb == "POST") << wire;
        }
    }
}

TEST(HttpForms, ErrorStatusStillReturnsBody) {
    RawHttpServer server(answer("404 Not Found", "", "missing page"));
    HttpRequest request;
    request.url = server.url("/nothing");
    HttpResult result;
    EXPECT_EQ(http_fetch_winhttp(request, result), "missing page");
    EXPECT_EQ(result.status_text, "404 Not Found");
    HttpResult object;
    EXPECT_EQ(http_fetch_object(request, object), "missing page");
    EXPECT_EQ(object.status_code, 404);
    HttpResult internet;
    EXPECT_EQ(http_fetch_internet(request, internet), "missing page");
}

TEST(HttpWinHttp, DeclaredCharsetDecodesThePage) {
    const std::string utf8_title = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文 in UTF-8
    const std::string gbk_title = VELMORA_GBK("中文");
    struct Case {
        std::string body;
        std::string expected;
    };
    const std::string late_meta =
        "<html>" + std::string(1100, ' ') + "<meta charset=utf-8>" + utf8_title;
    const Case cases[] = {
        {"<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; CHARSET=UTF-8\">" + utf8_title,
         "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; CHARSET=UTF-8\">" + gbk_title},
        {"<meta charset=\"gb2312\">" + gbk_title, "<meta charset=\"gb2312\">" + gbk_title},
        {"{\"t\":\"" + utf8_title + "\"}", "{\"t\":\"" + utf8_title + "\"}"},
        {late_meta, late_meta},  // beyond the first 1024 bytes: left alone
        {"<meta charset=no-such-charset>abc", "<meta charset=no-such-charset>abc"},
    };
    for (const Case& c : cases) {
        RawHttpServer server(answer("200 OK", "", c.body));
        HttpRequest request;
        request.url = server.url("/");
        HttpResult result;
        EXPECT_EQ(http_fetch_winhttp(request, result), c.expected) << c.body.substr(0, 60);
        EXPECT_EQ(result.body, c.body);
    }
}

TEST(HttpWinHttp, FailureMessagesByStage) {
    int closed_port = 0;
    {
        RawHttpServer gone(answer("200 OK", "", ""));
        closed_port = gone.port();
    }
    RawHttpServer silent([](const std::string&) { return RawReply{"", true}; });
    struct Case {
        std::string url;
        int timeout_seconds;
        std::string message;
    };
    const Case cases[] = {
        {"not a url", 0, VELMORA_GBK("701 解析URL地址失败!")},
        {"ftp://127.0.0.1/", 0, VELMORA_GBK("701 解析URL地址失败!")},
        {"http://127.0.0.1:" + std::to_string(closed_port) + "/", 0,
         VELMORA_GBK("711 发送请求失败!")},
        {silent.url("/"), 1, VELMORA_GBK("712 服务器未响应!")},
    };
    for (const Case& c : cases) {
        HttpRequest request;
        request.url = c.url;
        request.timeout_seconds = c.timeout_seconds;
        HttpResult result;
        EXPECT_EQ(http_fetch_winhttp(request, result), "");
        EXPECT_EQ(result.status_text, c.message) << c.url;
    }
}

TEST(HttpForms, SilentServerTimesOut) {
    RawHttpServer silent([](const std::string&) { return RawReply{"", true}; });
    HttpRequest request;
    request.url = silent.url("/");
    request.timeout_seconds = 1;
    HttpResult result;
    EXPECT_EQ(http_fetch_object(request, result), "");
    EXPECT_EQ(result.status_code, 0);
}

// A reply that is not HTTP, or that breaks off, stalls or outgrows the 32 MiB
// cap, is a failure in every form: nothing of it is handed on.
TEST(HttpForms, BrokenRepliesAreFailures) {
    const std::string receive = VELMORA_GBK("712 服务器未响应!");
    const std::string read = VELMORA_GBK("713 读取数据失败!");
#ifdef _WIN32
    // WinHTTP takes a header block cut short for a whole one; the stated
    // body that never comes makes it a failed read there.
    constexpr int kCutHeadMessage = 713;
#else
    constexpr int kCutHeadMessage = 712;
#endif
    const std::string cut_head =
        "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nSet-Cookie: a=1\r\n\r\n";
    struct Case {
        const char* what;
        RawReply reply;
        std::string message;  // of the WinHTTP form
    };
    const Case cases[] = {
        {"not HTTP", RawReply{"SSH-2.0-OpenSSH_9.2\r\n", false, false}, receive},
        {"header block breaks off",
         RawReply{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nSet-Co", false, false},
         kCutHeadMessage == 712 ? receive : read},
        {"body breaks off", RawReply{cut_head + "{\"a\":1}", false, false}, read},
        {"body stalls", RawReply{cut_head + "{\"a\":1}", true, false}, read},
        {"body over the cap", RawReply{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", false, true},
         read},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawHttpServer server([&](const std::string&) { return c.reply; });
        // The internet form waits 60 s for a stalled body; the others are
        // given 1 s.
        const bool stalls = c.reply.stay_silent;
        for (Form form : {Form::winhttp, Form::object, Form::internet}) {
            if (stalls && form == Form::internet) continue;
            HttpRequest request;
            request.url = server.url("/");
            request.timeout_seconds = 1;
            HttpResult result;
            EXPECT_EQ(fetch(form, request, result), "");
            EXPECT_EQ(result.body, "");
            EXPECT_EQ(result.cookies_out, "");
            if (form == Form::winhttp) {
                EXPECT_EQ(result.status_text, c.message);
            }
            if (form == Form::object) {
                EXPECT_EQ(result.status_code, 0);
            }
        }
    }
}

TEST(HttpInternet, LongHeaderBlockIsKeptWhole) {
    std::string filler;
    for (int i = 0; i < 100; ++i)
        filler += "X-Filler-" + std::to_string(i) + ": " + std::string(80, 'f') + "\r\n";
    RawHttpServer server(answer("200 OK", filler + "Set-Cookie: late=1\r\n", "body"));
    HttpRequest request;
    request.url = server.url("/");
    HttpResult result;
    EXPECT_EQ(http_fetch_internet(request, result), "body");
    EXPECT_GT(result.response_headers.size(), 5000u);
    EXPECT_EQ(result.cookies_out, "late=1");
}

TEST(HttpForms, ProxySeesAbsoluteFormAndCredentials) {
    RawHttpServer proxy(answer("200 OK", "", "via proxy"));
    for (Form form : {Form::winhttp, Form::object, Form::internet}) {
        HttpRequest request;
        request.url = "http://example.invalid/x?y=1";
        request.proxy = "127.0.0.1:" + std::to_string(proxy.port());
        request.proxy_user = "u";
        request.proxy_password = "p";
        HttpResult result;
        EXPECT_EQ(fetch(form, request, result), "via proxy");
        const std::string wire = proxy.last_request();
        EXPECT_EQ(request_line(wire), "GET http://example.invalid/x?y=1 HTTP/1.1");
        const Lines lines = request_header_lines(wire);
        const bool has_proxy_auth =
            std::find(lines.begin(), lines.end(), "Proxy-Authorization: Basic dTpw") != lines.end();
        // The internet form takes no credentials.
        EXPECT_EQ(has_proxy_auth, form != Form::internet) << wire;
    }
}

TEST(HttpWinHttp, ServerCredentialsGoOutAsBasic) {
    RawHttpServer server(answer("200 OK", "", ""));
    HttpRequest request;
    request.url = server.url("/");
    request.server_user = "user";
    request.server_password = "pass";
    HttpResult result;
    http_fetch_winhttp(request, result);
    const Lines lines = request_header_lines(server.last_request());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Authorization: Basic dXNlcjpwYXNz"),
              lines.end());
}

TEST(HttpWinHttp, LetsTheEventLoopRunWhileWaiting) {
    RawHttpServer server(answer("200 OK", "Set-Cookie: a=1\r\n", "x"));
    int pumped = 0;
    set_message_pump([&] { ++pumped; });
    HttpRequest request;
    request.url = server.url("/");
    HttpResult result;
    http_fetch_winhttp(request, result);
    set_message_pump({});
    EXPECT_GE(pumped, 3);
}

TEST(HttpForms, AddressWithoutHttpSchemeIsRefused) {
    RawHttpServer server(answer("200 OK", "", "reached"));
    const std::string bare = "127.0.0.1:" + std::to_string(server.port()) + "/x";
    for (const std::string& url : {bare, "ftp://" + bare, "//" + bare, "file://" + bare}) {
        for (Form form : {Form::winhttp, Form::object}) {
            HttpRequest request;
            request.url = url;
            HttpResult result;
            EXPECT_EQ(fetch(form, request, result), "") << url;
            EXPECT_EQ(result.status_code, 0);
        }
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpTransport, SplitsAddresses) {
    UrlParts parts;
    ASSERT_TRUE(split_http_url("https://h.example/a?b=1", parts));
    EXPECT_TRUE(parts.secure);
    EXPECT_EQ(parts.port, 443);
    EXPECT_EQ(parts.path_and_query, "/a?b=1");
    ASSERT_TRUE(split_http_url("http://h.example", parts));
    EXPECT_EQ(parts.path_and_query, "/");
    EXPECT_EQ(parts.port, 80);
    EXPECT_FALSE(split_http_url("mailto:x@y", parts));
    EXPECT_FALSE(split_http_url("", parts));
}

}  // namespace
}  // namespace velmora
