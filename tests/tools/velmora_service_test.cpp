#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "config_service.h"
#include "data/program_text.h"
#include "net/http_object.h"
#include "net/tls_trust.h"
#include "support/temp_folder.h"
#include "update/config_signature.h"
#include "update/downloader.h"
#include "update/remote_config.h"
#include "update/update_flow.h"

namespace velmora {
namespace {

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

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
    std::string flipped = signature_for("1765500000123");
    flipped[5] = flipped[5] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(signature_is_valid(flipped, std::nullopt, now));
    // With a freshness window the stamp must be near the service's clock.
    EXPECT_TRUE(signature_is_valid(signature_for("1765500030123"), 60, now));
    EXPECT_FALSE(signature_is_valid(signature_for("1765400000123"), 60, now));
}

class ServiceFixture : public ::testing::Test {
  protected:
    void start(bool answer_lookups = true) {
        ServiceOptions options;
        options.config_file = config_;
        options.releases = releases_;
        options.port = 0;
        options.answer_lookups = answer_lookups;
        options.cloud_share_package = cloud_share_package_;
        options.log = [this](const std::string& line) {
            std::lock_guard lock(log_mutex_);
            log_ += line + "\n";
        };
        service_ = std::make_unique<ConfigService>(options);
        ASSERT_EQ(service_->start(), "");
    }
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
    httplib::Client client() const { return httplib::Client("127.0.0.1", service_->port()); }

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
    const std::string reply = request_remote_config(hosts(), "Velmora", folder_.path());
    RemoteConfig config;
    ASSERT_TRUE(parse_remote_config(reply, config)) << reply;
    EXPECT_EQ(config.bb_id, "1.2");
    EXPECT_EQ(config.qzgx, "0");
    EXPECT_EQ(config.gw, "a+b 100%");
    EXPECT_EQ(config.rj_name, VELMORA_GBK("维莫拉"));
    const std::string logged = log();
    EXPECT_NE(logged.find("renew account=8888 software=Velmora region=127.0.0.1，本机地址 sign=ok"),
              std::string::npos)
        << logged;
}

TEST_F(ServiceFixture, RefusesABadSignature) {
    std::filesystem::create_directories(releases_);
    write_file(config_, "{\"bb_id\":\"1.2\"}");
    start();
    auto http = client();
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
    const std::string renew = "/renew?sign=" + make_signature();
    EXPECT_EQ(http.Get(renew)->body, "{\"bb_id\":\"1.2\"}");
    write_file(config_, "{\"bb_id\":\"1.3\",\"qzgx\":\"1\"}");
    EXPECT_EQ(http.Get(renew)->body, "{\"bb_id\":\"1.3\",\"qzgx\":\"1\"}");
    write_file(config_, "{\"bb_id\":");
    EXPECT_EQ(http.Get(renew)->body, "{\"bb_id\":\"1.3\",\"qzgx\":\"1\"}");
    EXPECT_NE(log().find("not reloaded: not valid JSON"), std::string::npos) << log();
}

TEST_F(ServiceFixture, ServesReleaseFilesWithRangesAndAvailability) {
    std::filesystem::create_directories(releases_);
    write_file(config_, "{}");
    std::string package(3 << 20, '\0');
    for (size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 7 + i / 4096);
    write_file(releases_ / "Velmora", package);
    write_file(folder_.path() / "secret", "not for clients");
    start(false);
    auto http = client();

    const auto part = http.Get("/Velmora", {{"Range", "bytes=10-19"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, package.substr(10, 10));

    const auto available = http.Post("/Velmora", "", "text/plain");
    ASSERT_TRUE(available);
    EXPECT_EQ(available->status, 200);
    EXPECT_LT(available->body.size(), 16u);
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
    // Request bodies are bounded.
    const auto huge = http.Post("/Velmora", std::string(1 << 20, 'x'), "text/plain");
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->status, 413);

    // The widget's downloader takes the whole file through its range header.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    const auto target = folder_.path() / "downloaded";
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
        ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(20), [&] { return finished; }));
    }
    while (listed_downloads() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ifstream in(target, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == package);
}

// The members the file leaves out come from what the service serves: the
// program file's digest, the cloud-share link and the package's digest; a
// member the file states is served as stated, and a changed release file
// gives its new digest.
TEST_F(ServiceFixture, FillsTheDigestsAndTheShareLinkTheFileLeavesOut) {
    std::filesystem::create_directories(releases_);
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

    write_file(releases_ / "velmora", "program two, longer");
    EXPECT_EQ(config().sha256, file_sha256(releases_ / "velmora"));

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
    set_extra_ca_file(service_->cloud_share_ca_file());
    Endpoints pages;
    pages.cloud_share_pages = service_->cloud_share_host();
    pages.cloud_share_main = service_->cloud_share_host();
    const std::string link = resolve_cloud_share_link(service_->cloud_share_link(), pages);
    EXPECT_EQ(update_extension(link), "zip") << link;
    EXPECT_EQ(link.rfind("https://" + service_->cloud_share_host() + "/", 0), 0u) << link;
    EXPECT_NE(log().find("/ajaxm.php form=ok"), std::string::npos) << log();
    // The link serves the package; another share has no page.
    HttpRequest get;
    get.url = link;
    HttpResult result;
    EXPECT_EQ(http_fetch_object(get, result), "package bytes");
    EXPECT_EQ(
        resolve_cloud_share_link("https://" + service_->cloud_share_host() + "/s/other", pages),
        "");
    set_extra_ca_file({});
}

TEST(ServiceStart, ClearErrorsForABadConfigFile) {
    TempFolder folder("velmora_service_");
    const auto config = folder.path() / "config.json";
    ServiceOptions options;
    options.config_file = config;
    options.port = 0;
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
