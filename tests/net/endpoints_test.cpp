/*
 * Checks how load_endpoints reads the endpoints section of an ini file and how save_endpoints
 * writes it back. Host entries accept a host or bracketed IPv6 address with an optional port,
 * service_base_url needs an http or https scheme without a path, and file keys resolve relative to
 * the file's folder; anything rejected keeps its default and can be reported through an optional
 * list of messages. Saving keeps the rest of the file, writes every key, and refuses values the
 * loader would ignore, leaving the file untouched.
 */
#include "net/endpoints.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "platform/file_io.h"
#include "platform/ini_file.h"
#include "support/temp_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// TempFolderTest supplies folder_; each test rewrites path_ inside it.
class EndpointsTest : public TempFolderTest {
  protected:
    const fs::path path_ = folder_ / "endpoints.ini";
};

TEST_F(EndpointsTest, OverrideValuesAcceptedOrIgnored) {
    struct Case {
        std::string value;
        bool accepted;
        // Empty means the value is expected back unchanged.
        std::string stored = "";  // what is used when it differs from value
    };
    // Ports must lie in 1 to 65535, labels may not start or end with a hyphen or be empty, and a
    // bare IPv6 address needs brackets.
    const Case cases[] = {
        {"127.0.0.1:8080", true},
        {"localhost", true},
        {"LocalHost:1", true},
        {"api-2.weibo.cn", true},
        {"example.com:65535", true},
        {"[::1]", true},
        {"[::1]:443", true},
        {"[2001:db8::7]:8443", true},
        {"  padded.example  ", true, "padded.example"},  // blanks around belong to the format
        {"", false},
        {"http://127.0.0.1", false},
        {"127.0.0.1/path", false},
        {"host name", false},
        {"host:0", false},
        {"host:65536", false},
        {"host:", false},
        {"host:80:81", false},
        {"host:8o", false},
        {"host:-1", false},
        {"user@host", false},
        {"under_score.com", false},
        {"-leading.com", false},
        {"trailing-.com", false},
        {"a..b", false},
        {".com", false},
        {"999.1.1.1", false},
        {"1.2.3", false},
        {"::1", false},
        {"[::1", false},
        {"[not-an-address]", false},
        {"[::1]x", false},
        {"[::1]:0", false},
        {"host?q=1", false},
        {"ho\xB0\xA1st", false},
    };
    // [Endpoints] and BAIDU_BOARD load as the lowercase section and key, so names match without
    // regard to case; the comment line is skipped.
    for (const Case& c : cases) {
        ASSERT_TRUE(write_file_atomically(
            path_, "; test\n[Endpoints]\nweibo_api=" + c.value + "\nBAIDU_BOARD=board.test:99\n"));
        const Endpoints loaded = load_endpoints(path_);
        // A rejected value gives the default; an accepted one gives stored if set, otherwise the
        // value, so "  padded.example  " yields "padded.example".
        const std::string expected = !c.accepted        ? Endpoints{}.weibo_api
                                     : c.stored.empty() ? c.value
                                                        : c.stored;
        EXPECT_EQ(loaded.weibo_api, expected) << "value: " << c.value;
        EXPECT_EQ(loaded.baidu_board, "board.test:99");
        // A key absent from the file keeps its default.
        EXPECT_EQ(loaded.toutiao_api, Endpoints{}.toutiao_api);
    }
}

// The configuration service is the one entry written with its scheme.
TEST_F(EndpointsTest, ServiceBaseUrlNeedsAnHttpSchemeAndNoPath) {
    struct Case {
        std::string value;
        bool accepted;
    } cases[] = {
        {"http://127.0.0.1:8080", true},
        {"https://config.test", true},
        {"http://[::1]:9", true},
        {"config.test:8080", false},
        {"ftp://config.test", false},
        {"http://config.test/renew", false},
        {"http://", false},
        {"http://config.test:0", false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(write_file_atomically(
            path_, "[endpoints]\nservice_base_url=" + c.value + "\ndns_resolver=127.0.0.1:5\n"));
        std::vector<std::string> ignored;
        // The optional list collects one message per ignored entry.
        const Endpoints loaded = load_endpoints(path_, &ignored);
        EXPECT_EQ(loaded.service_base_url, c.accepted ? c.value : Endpoints{}.service_base_url)
            << "value: " << c.value;
        EXPECT_EQ(loaded.dns_resolver, "127.0.0.1:5");
        // What was ignored is said, with the reason.
        if (c.accepted) {
            EXPECT_TRUE(ignored.empty());
        } else {
            ASSERT_EQ(ignored.size(), 1u) << c.value;
            // The message repeats the whole key=value line followed by the reason.
            EXPECT_EQ(ignored[0], "service_base_url=" + c.value +
                                      ": not http:// or https:// with a host and an optional port");
        }
        // The host entries do not take a scheme.
        if (c.value.find("://") == std::string::npos) continue;
        ASSERT_TRUE(write_file_atomically(path_, "[endpoints]\nip_location=" + c.value + "\n"));
        ignored.clear();
        EXPECT_EQ(load_endpoints(path_, &ignored).ip_location, Endpoints{}.ip_location);
        ASSERT_EQ(ignored.size(), 1u);
        // Only the start of the message is checked.
        EXPECT_EQ(ignored[0].rfind("ip_location=" + c.value + ": not a host name", 0), 0u);
    }
}

TEST_F(EndpointsTest, MissingOrGarbageFileGivesDefaults) {
    const Endpoints defaults;
    EXPECT_EQ(load_endpoints(folder_ / "missing.ini").weibo_api, defaults.weibo_api);
    // The length is given because the text begins with a NUL byte.
    ASSERT_TRUE(
        write_file_atomically(path_, std::string("\x00\xFF[endpoints\n=\nweibo_api\n", 24)));
    const Endpoints loaded = load_endpoints(path_);
    EXPECT_EQ(loaded.weibo_api, defaults.weibo_api);
    EXPECT_EQ(loaded.douyin_web, defaults.douyin_web);
    // A key outside the section does not count.
    ASSERT_TRUE(write_file_atomically(path_, "weibo_api=before.test\n[other]\nweibo_api=o.test\n"));
    EXPECT_EQ(load_endpoints(path_).weibo_api, defaults.weibo_api);
}

// ca_file and release_key_file both name files beside the endpoints file.
TEST_F(EndpointsTest, FileKeysArePathsBesideTheFile) {
#ifdef _WIN32
    const std::string absolute = "C:/velmora/ca.pem";
#else
    const std::string absolute = "/etc/velmora/ca.pem";
#endif
    // Empty stays empty, an absolute path is kept, a relative one is joined to the endpoints
    // file's folder.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {absolute, absolute},
        {"ca.pem", (folder_ / "ca.pem").string()},
        {"certs/ca.pem", (folder_ / "certs/ca.pem").string()},
    };
    // Member pointers let one loop check both keys.
    const std::pair<const char*, std::string Endpoints::*> keys[] = {
        {"ca_file", &Endpoints::ca_file},
        {"release_key_file", &Endpoints::release_key_file},
    };
    for (const auto& [key, member] : keys) {
        for (const auto& [value, expected] : cases) {
            ASSERT_TRUE(write_file_atomically(
                path_, std::string("[endpoints]\n") + key + "=" + value + "\n"));
            const Endpoints loaded = load_endpoints(path_);
            EXPECT_EQ(loaded.*member, expected) << key << "=" << value;
        }
        // A missing file gives an empty path, not a path beside it.
        EXPECT_EQ(load_endpoints(folder_ / "missing.ini").*member, "");

        Endpoints custom;
        custom.*member = (folder_ / "server.pem").string();
        ASSERT_TRUE(save_endpoints(custom, path_));
        EXPECT_EQ(load_endpoints(path_).*member, custom.*member);
        // The key is written when empty too, so a user sees where it goes.
        ASSERT_TRUE(save_endpoints(Endpoints{}, path_));
        // has_value checks that the key exists, even with an empty value.
        EXPECT_TRUE(IniFile::load(path_).has_value("endpoints", key));
        EXPECT_EQ(load_endpoints(path_).*member, "");
    }
}

// Every host entry gets a distinct value so a swapped key would show.
TEST_F(EndpointsTest, SaveAndLoadRoundTrip) {
    Endpoints custom;
    custom.weibo_api = "127.0.0.1:1001";
    custom.baidu_board = "127.0.0.1:1002";
    custom.toutiao_api = "localhost:1003";
    custom.toutiao_search = "[::1]:1004";
    custom.douyin_creator = "creator.test";
    custom.weibo_search = "s.test:1006";
    custom.baidu_search = "b.test:1007";
    custom.douyin_web = "d.test:1008";
    custom.toutiao_web = "t.test:1009";
    // CRLF lines, a comment and another section that the save must keep.
    ASSERT_TRUE(write_file_atomically(path_, "; keep me\r\n[other]\r\nx=1\r\n"));
    ASSERT_TRUE(save_endpoints(custom, path_));

    const Endpoints loaded = load_endpoints(path_);
    EXPECT_EQ(loaded.weibo_api, custom.weibo_api);
    EXPECT_EQ(loaded.baidu_board, custom.baidu_board);
    EXPECT_EQ(loaded.toutiao_api, custom.toutiao_api);
    EXPECT_EQ(loaded.toutiao_search, custom.toutiao_search);
    EXPECT_EQ(loaded.douyin_creator, custom.douyin_creator);
    EXPECT_EQ(loaded.weibo_search, custom.weibo_search);
    EXPECT_EQ(loaded.baidu_search, custom.baidu_search);
    EXPECT_EQ(loaded.douyin_web, custom.douyin_web);
    EXPECT_EQ(loaded.toutiao_web, custom.toutiao_web);

    const IniFile file = IniFile::load(path_);
    EXPECT_EQ(file.value("other", "x"), "1");
    // The comment is still the file's first line.
    EXPECT_EQ(file.to_text().rfind("; keep me\r\n", 0), 0u);

    // Every key is written, defaults included.
    ASSERT_TRUE(save_endpoints(Endpoints{}, path_));
    // Saving the defaults writes their values explicitly.
    EXPECT_EQ(IniFile::load(path_).value("endpoints", "toutiao_web"), "www.toutiao.com");
    EXPECT_EQ(IniFile::load(path_).value("endpoints", "weibo_api"), "api.weibo.cn");

    // A value the loader would ignore is not saved; the file stays as it was.
    const auto before = read_whole_file(path_);
    Endpoints broken;
    // A scheme and path make a host entry invalid, so save_endpoints returns false without
    // writing.
    broken.douyin_web = "http://d.test/";
    EXPECT_FALSE(save_endpoints(broken, path_));
    EXPECT_EQ(read_whole_file(path_), before);
}

// endpoint_url joins scheme, "://", host and path; an empty path adds nothing.
TEST(Endpoints, UrlJoinsItsParts) {
    EXPECT_EQ(endpoint_url("https", "top.baidu.com", "/board?tab=realtime"),
              "https://top.baidu.com/board?tab=realtime");
    EXPECT_EQ(endpoint_url("http", "[::1]:8080", ""), "http://[::1]:8080");
    // Without an endpoints.ini next to the test program the defaults hold.
    EXPECT_EQ(endpoints().weibo_api, Endpoints{}.weibo_api);
}

}  // namespace
}  // namespace velmora
