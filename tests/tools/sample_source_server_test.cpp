// The sample-source server, fetched over HTTPS with the request form each
// source really uses.
#include "sample_source_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "net/endpoints.h"
#include "net/http_internet.h"
#include "net/http_winhttp.h"
#include "net/tls_trust.h"
#include "platform/file_io.h"

namespace velmora {
namespace {

// Picks which of the two HTTP clients sends a request, so each case goes through the client its
// source is fetched with.
enum class Form { winhttp, internet };

// A missing or unreadable fixture reads as empty, and the tests reject that separately.
std::string fixture(const std::string& name) {
    return read_whole_file(std::filesystem::path(VELMORA_FIXTURES) / name).value_or("");
}

// Extra headers are passed on as given. The callers below write them as CRLF-terminated lines.
HttpResult fetch(Form form, const std::string& url, const std::string& extra_headers = {}) {
    HttpRequest request;
    request.url = url;
    request.extra_headers = extra_headers;
    HttpResult result;
    if (form == Form::winhttp)
        http_fetch_winhttp(request, result);
    else
        http_fetch_internet(request, result);
    return result;
}

// The status code of the reply's status line; 0 without a reply.
int status(const HttpResult& result) {
    const std::string& head = result.response_headers;
    const size_t space = head.find(' ');
    // Takes the status line's second token, so "HTTP/1.1 404 Not Found" gives 404. atoi on text
    // with no number gives 0.
    return space == std::string::npos ? 0 : std::atoi(head.c_str() + space + 1);
}

class SampleSources : public ::testing::Test {
  protected:
    // Each test starts its own server and adds that server's CA file to the extra trust, so
    // requests to it pass certificate checks.
    void SetUp() override {
        ASSERT_TRUE(server_.start());
        set_extra_ca_file(server_.ca_file());
    }
    std::string url(const std::string& path_and_query) const {
        return endpoint_url("https", server_.host(), path_and_query);
    }

    // A fresh server per test, so routes changed by set_reply never carry over into another test.
    SampleSourceServer server_{VELMORA_FIXTURES};
};

TEST_F(SampleSources, ServesTheFixturesToTheSourcesRequestForms) {
    struct Case {
        const char* path_and_query;
        const char* fixture;
        Form form;
        const char* content_type;
    };
    const Case cases[] = {
        {"/2/guest/page?containerid=106003&filter_type=realtimehot", "weibo_hot.json",
         Form::winhttp, "application/json; charset=utf-8"},
        {"/board?tab=realtime", "baidu_board.html", Form::internet, "text/html; charset=utf-8"},
        {"/api/suggest_words/?business_id=10017", "toutiao_suggest.json", Form::internet,
         "application/json; charset=utf-8"},
        {"/aweme/v1/creator/data/billboard/?billboard_type=1", "douyin_billboard.json",
         Form::winhttp, "application/json; charset=utf-8"},
        {"/search/?keyword=%E7%94%B2&pd=synthesis", "toutiao_search.html", Form::internet,
         "text/html; charset=utf-8"},
    };
    // SCOPED_TRACE tags each failure with its path, so the failing row can be found.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path_and_query);
        const HttpResult result = fetch(c.form, url(c.path_and_query));
        EXPECT_EQ(status(result), 200);
        // Checked non-empty first, so a missing fixture cannot pass by matching an empty body.
        EXPECT_FALSE(fixture(c.fixture).empty());
        EXPECT_EQ(result.body, fixture(c.fixture));
        EXPECT_NE(result.response_headers.find(std::string("Content-Type: ") + c.content_type),
                  std::string::npos)
            << result.response_headers;
    }
}

TEST_F(SampleSources, SetReplyReplacesOneRouteAndAddsNewOnes) {
    // Replaces /board while the other fixture routes keep serving their files. /extra is a new
    // route, and the test expects a JSON content type for it.
    server_.set_reply("/board", "<html>changed</html>");
    server_.set_reply("/extra", "[1,2]");
    EXPECT_EQ(fetch(Form::internet, url("/board?tab=realtime")).body, "<html>changed</html>");
    EXPECT_EQ(fetch(Form::internet, url("/api/suggest_words/")).body,
              fixture("toutiao_suggest.json"));
    const HttpResult added = fetch(Form::internet, url("/extra"));
    EXPECT_EQ(added.body, "[1,2]");
    EXPECT_NE(added.response_headers.find("application/json"), std::string::npos);
    // An empty reply is served as empty, not as the fixture.
    server_.set_reply("/2/guest/page", "");
    const HttpResult empty = fetch(Form::winhttp, url("/2/guest/page"));
    EXPECT_EQ(status(empty), 200);
    EXPECT_EQ(empty.body, "");
    // A path with no route gives 404.
    EXPECT_EQ(status(fetch(Form::internet, url("/nowhere"))), 404);
}

TEST_F(SampleSources, ASequenceServesItsRepliesInTurnThenKeepsTheLast) {
    // The empty middle reply is served as an empty body. After the third reply, the last one keeps
    // repeating.
    server_.set_reply_sequence("/api/suggest_words/", {"[1]", "", "[3]"});
    const std::string path = "/api/suggest_words/?business_id=10017";
    for (const char* expected : {"[1]", "", "[3]", "[3]"})
        EXPECT_EQ(fetch(Form::internet, url(path)).body, expected);
    // Set again, it starts over; a plain reply ends the sequence.
    server_.set_reply_sequence("/api/suggest_words/", {"[a]", "[b]"});
    EXPECT_EQ(fetch(Form::internet, url(path)).body, "[a]");
    server_.set_reply("/api/suggest_words/", "[plain]");
    EXPECT_EQ(fetch(Form::internet, url(path)).body, "[plain]");
    EXPECT_EQ(fetch(Form::internet, url(path)).body, "[plain]");
}

TEST_F(SampleSources, LastRequestShowsTargetAndHeaders) {
    // Before any request reaches a route, last_request for it is empty.
    EXPECT_EQ(server_.last_request("/search/"), "");
    const std::string agent = "Mozilla/5.0 (Linux; U; Android 8.1.0; zh-cn) MQQBrowser/8.9";
    fetch(
        Form::internet, url("/search/?keyword=%E7%94%B2&pd=synthesis"),
        "Authorization: APPCODE 7e1b0c95a3f24d6880b9c2e4f17a5d03\r\nUser-Agent: " + agent + "\r\n");
    const std::string request = server_.last_request("/search/");
    // rfind at position 0 checks that the request line is a prefix. The target keeps its
    // percent-encoding.
    EXPECT_EQ(request.rfind("GET /search/?keyword=%E7%94%B2&pd=synthesis\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("\r\nAuthorization: APPCODE 7e1b0c95a3f24d6880b9c2e4f17a5d03\r\n"),
              std::string::npos)
        << request;
    EXPECT_NE(request.find("\r\nUser-Agent: " + agent + "\r\n"), std::string::npos) << request;
    // Only what came over the wire: no peer addresses.
    EXPECT_EQ(request.find("REMOTE_ADDR"), std::string::npos) << request;
    // A route not requested in this test has recorded nothing.
    EXPECT_EQ(server_.last_request("/board"), "");
}

TEST_F(SampleSources, PagesEchoTheSearchEscaped) {
    // The percent-encoded search shows up decoded in the page but HTML-escaped. The recorded
    // request line keeps the raw encoding.
    const std::string weibo = fetch(Form::internet, url("/weibo/%3Cscript%3Ex")).body;
    EXPECT_NE(weibo.find("&lt;script&gt;x"), std::string::npos) << weibo;
    EXPECT_EQ(weibo.find("<script>"), std::string::npos);
    EXPECT_NE(server_.last_request("/weibo/").find("GET /weibo/%3Cscript%3Ex\r\n"),
              std::string::npos);
    EXPECT_NE(fetch(Form::internet, url("/hot?modal_id=7123")).body.find("7123"),
              std::string::npos);
    // The remaining pages only have to answer 200.
    for (const char* page : {"/baidu?&wd=x", "/top/summary?cate=realtimehot", "/buzz?b=1", "/"})
        EXPECT_EQ(status(fetch(Form::internet, url(page))), 200) << page;
}

TEST_F(SampleSources, EndpointsFileLeadsBackToTheServer) {
    // The folder is named by port, so test processes running side by side do not share one.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("velmora-sample-sources-" + std::to_string(server_.port()));
    std::filesystem::create_directories(folder);
    const auto ini = folder / "endpoints.ini";
    // The endpoints file points every source at the server's host:port and names its CA file.
    ASSERT_TRUE(server_.write_endpoints_ini(ini));
    const Endpoints loaded = load_endpoints(ini);
    const std::string host = "127.0.0.1:" + std::to_string(server_.port());
    EXPECT_EQ(server_.host(), host);
    for (const std::string& entry :
         {loaded.weibo_api, loaded.baidu_board, loaded.toutiao_api, loaded.toutiao_search,
          loaded.douyin_creator, loaded.weibo_search, loaded.baidu_search, loaded.douyin_web,
          loaded.toutiao_web})
        EXPECT_EQ(entry, host);
    // The file names the server's certificate, and only that makes it
    // trusted.
    EXPECT_EQ(loaded.ca_file, server_.ca_file());
    const std::string address = endpoint_url("https", loaded.weibo_api, "/2/guest/page");
    // With the extra CA cleared, the server's certificate is not trusted and the fetched body
    // stays empty.
    set_extra_ca_file({});
    EXPECT_EQ(fetch(Form::winhttp, address).body, "");
    set_extra_ca_file(loaded.ca_file);
    EXPECT_EQ(fetch(Form::winhttp, address).body, fixture("weibo_hot.json"));
    std::filesystem::remove_all(folder);
}

TEST(SampleSourceServer, StartFailsWithoutFixturesAndStopsCleanly) {
    // A fixtures path that does not exist makes start() fail and leaves port() at 0.
    SampleSourceServer missing(std::filesystem::path(VELMORA_FIXTURES) / "no-such-folder");
    EXPECT_FALSE(missing.start());
    EXPECT_EQ(missing.port(), 0);

    SampleSourceServer server(VELMORA_FIXTURES);
    ASSERT_TRUE(server.start());
    EXPECT_FALSE(server.start());  // already running
    const std::string address = endpoint_url("https", server.host(), "/board");
    server.stop();
    EXPECT_EQ(server.port(), 0);
    // After stop() nothing listens there, so the old address gives no 200.
    EXPECT_NE(status(fetch(Form::internet, address)), 200);
    ASSERT_TRUE(server.start());  // and again after a stop
    // Trust is set again from the restarted server's CA file, and the URL is rebuilt from its
    // host.
    set_extra_ca_file(server.ca_file());
    EXPECT_EQ(fetch(Form::internet, endpoint_url("https", server.host(), "/board")).body,
              fixture("baidu_board.html"));
}

}  // namespace
}  // namespace velmora
