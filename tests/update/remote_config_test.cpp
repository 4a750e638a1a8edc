#include "update/remote_config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "data/program_text.h"
#include "platform/ini_file.h"
#include "support/aes_decipher.h"
#include "support/loopback_servers.h"
#include "support/temp_folder.h"
#include "update/config_signature.h"

namespace velmora {
namespace {

using testing::RawHttpServer;
using testing::RawReply;

TEST(ParseRemoteConfig, StoresTheTenReplyFieldsAndKeepsTheLocalVersion) {
    RemoteConfig config;
    config.local_version = "1.2";
    config.bb_id = "old";
    ASSERT_TRUE(parse_remote_config(
        "{\"zdgx_lj\":\"z\",\"sdgx_lj\":\"s\",\"chujing_dj\":\"c\",\"rj_name\":\"r\","
        "\"bb_id\":\"1.3\",\"qq_q\":\"q\",\"gw\":\"g\",\"jc\":\"j\",\"gk\":\"k\",\"qzgx\":\"1\","
        "\"local_version\":\"9.9\"}",
        config));
    EXPECT_EQ(config.zdgx_lj, "z");
    EXPECT_EQ(config.sdgx_lj, "s");
    EXPECT_EQ(config.chujing_dj, "c");
    EXPECT_EQ(config.rj_name, "r");
    EXPECT_EQ(config.bb_id, "1.3");
    EXPECT_EQ(config.qq_q, "q");
    EXPECT_EQ(config.gw, "g");
    EXPECT_EQ(config.jc, "j");
    EXPECT_EQ(config.gk, "k");
    EXPECT_EQ(config.qzgx, "1");
    EXPECT_EQ(config.local_version, "1.2");

    // "{}" parses: every reply field becomes empty.
    ASSERT_TRUE(parse_remote_config("{}", config));
    EXPECT_EQ(config.bb_id, "");
    EXPECT_EQ(config.zdgx_lj, "");
    EXPECT_EQ(config.qzgx, "");
    EXPECT_EQ(config.local_version, "1.2");
}

TEST(ParseRemoteConfig, ANonJsonReplyChangesNothing) {
    for (const char* reply : {"", "server error", "<html></html>", "null", "{\"bb_id\":"}) {
        SCOPED_TRACE(reply);
        RemoteConfig config;
        config.bb_id = "kept";
        EXPECT_FALSE(parse_remote_config(reply, config));
        EXPECT_EQ(config.bb_id, "kept");
    }
}

TEST(ClientAccount, FromTheRunFolderIniOrEightEights) {
    TempFolder folder("velmora_account_");
    EXPECT_EQ(read_client_account(folder.path()), "8888");
    const auto ini = folder.path() / std::filesystem::path(u8"配置.ini");
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {"[" + VELMORA_GBK("配置") + "]\r\n" + VELMORA_GBK("客户端账号") + "=" +
             VELMORA_GBK("张 三") + "\r\n",
         VELMORA_GBK("张 三")},
        {"[" + VELMORA_GBK("配置") + "]\r\n" + VELMORA_GBK("客户端账号") + "=\r\n", "8888"},
        {"[other]\r\n" + VELMORA_GBK("客户端账号") + "=1\r\n", "8888"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(IniFile::from_text(c.text).save(ini));
        EXPECT_EQ(read_client_account(folder.path()), c.expected);
    }
}

TEST(RemoteConfigUrl, EncodesAccountSoftwareAndRegionButNotTheSignature) {
    EXPECT_EQ(remote_config_url("http://h:1", VELMORA_GBK("张 三"), "Velmora",
                                "a+b/c=", "1.2.3.4" + VELMORA_GBK("，北京")),
              "http://h:1/renew?name=%E5%BC%A0+%E4%B8%89&rj_id=Velmora&sign=a+b/c=&ip_dq=1.2.3.4"
              "%EF%BC%8C%E5%8C%97%E4%BA%AC");
}

std::string base64_decoded(const std::string& text) {
    static const std::string kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (const char c : text) {
        const size_t value = kAlphabet.find(c);
        if (value == std::string::npos) break;  // "=" ends the data
        bits = (bits << 6) | static_cast<unsigned>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

// Deciphers a Base64 signature with the platform's own AES, as a maker's
// service would check it.
std::string openssl_decipher(const std::string& signature) {
    return testing::aes128_decipher(std::string("mgh2tuzx7bq9ln\0\0", 16),
                                    base64_decoded(signature), testing::AesMode::cbc_pkcs7);
}

std::string query_value(const std::string& target, const std::string& key) {
    const size_t at = target.find(key + "=");
    if (at == std::string::npos) return "<missing>";
    const size_t from = at + key.size() + 1;
    return target.substr(from, target.find('&', from) - from);
}

struct Services {
    RawHttpServer resolver{[](const std::string&) {
        return RawReply{RawHttpServer::reply(
            "200 OK", "", "{\"host\":\"www.aliyun.com\",\"client_ip\":\"203.0.113.9\"}")};
    }};
    RawHttpServer location{[](const std::string&) {
        return RawReply{RawHttpServer::reply(
            "200 OK", "Content-Type: text/html; charset=gbk\r\n",
            "op_aladdin_callback({\"status\":\"0\",\"data\":[{\"location\":\"" +
                VELMORA_GBK("北京市 联通") + "\",\"titlecont\":\"IP\"}]})")};
    }};
    Endpoints hosts(int service_port) const {
        Endpoints e;
        e.service_base_url = "http://127.0.0.1:" + std::to_string(service_port);
        e.dns_resolver = "127.0.0.1:" + std::to_string(resolver.port());
        e.ip_location = "127.0.0.1:" + std::to_string(location.port());
        return e;
    }
};

TEST(RequestRemoteConfig, TheRequestOnTheWire) {
    TempFolder folder("velmora_request_");
    Services services;
    RawHttpServer service([](const std::string&) {
        // Percent-encoded, with "+" for a space, as some services answer.
        return RawReply{RawHttpServer::reply(
            "200 OK", "", "%7B%22bb_id%22%3A%221.3%22%2C%22gw%22%3A%22a+b%22%7D")};
    });
    const std::string reply =
        request_remote_config(services.hosts(service.port()), "Velmora", folder.path());
    EXPECT_EQ(reply, "{\"bb_id\":\"1.3\",\"gw\":\"a b\"}");

    // Resolver: a plain GET with no headers of ours.
    const std::string resolver_request = services.resolver.last_request();
    EXPECT_EQ(testing::request_line(resolver_request),
              "GET /100000/d?host=www.aliyun.com HTTP/1.1");
    EXPECT_EQ(testing::request_header_lines(resolver_request),
              std::vector<std::string>{"Host: " + services.hosts(0).dns_resolver});
    // IP location: the address unchanged and a fresh time stamp.
    const std::string location_line = testing::request_line(services.location.last_request());
    EXPECT_TRUE(std::regex_match(
        location_line,
        std::regex("GET /api\\.php\\?query=203\\.0\\.113\\.9&co=&resource_id=6006&t=[0-9]{13}"
                   "&ie=utf8&oe=gbk&cb=op_aladdin_callback&format=json&tn=baidu&cb="
                   "jQuery1102026811896078288555_1412299994977&_=1412299994981 HTTP/1\\.1")))
        << location_line;

    const std::string request = service.last_request();
    const std::string line = testing::request_line(request);
    ASSERT_EQ(line.rfind("GET /renew?name=8888&rj_id=Velmora&sign=", 0), 0u) << line;
    const std::string target = line.substr(4, line.size() - 4 - 9);
    EXPECT_EQ(query_value(target, "ip_dq"),
              "203.0.113.9%EF%BC%8C%E5%8C%97%E4%BA%AC%E5%B8%82+%E8%81%94%E9%80%9A");
    const std::string sign = query_value(target, "sign");
    EXPECT_EQ(sign.size(), 44u);
    EXPECT_EQ(sign.find('%'), std::string::npos);
    const std::string plain = openssl_decipher(sign);
    EXPECT_TRUE(std::regex_match(plain, std::regex("&pqowieurytnbvcx&[0-9]{13}"))) << plain;

    const std::string url = "http://127.0.0.1:" + std::to_string(service.port()) + target;
    const std::vector<std::string> headers = {
        "Host: 127.0.0.1:" + std::to_string(service.port()),
        "Accept: */*",
        "Referer: " + url,
        "Accept-Language: zh-cn",
        "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)",
    };
    EXPECT_EQ(testing::request_header_lines(request), headers);
}

TEST(RequestRemoteConfig, DeadLookupsLeaveTheSeparatorAlone) {
    TempFolder folder("velmora_request_");
    RawHttpServer service(
        [](const std::string&) { return RawReply{RawHttpServer::reply("200 OK", "", "{}")}; });
    Endpoints hosts;
    hosts.service_base_url = "http://127.0.0.1:" + std::to_string(service.port());
    int closed_port = 0;
    {
        RawHttpServer gone([](const std::string&) { return RawReply{}; });
        closed_port = gone.port();
    }
    hosts.dns_resolver = "127.0.0.1:" + std::to_string(closed_port);
    hosts.ip_location = "127.0.0.1:" + std::to_string(closed_port);
    EXPECT_EQ(look_up_client_region(hosts), VELMORA_GBK("，"));
    EXPECT_EQ(request_remote_config(hosts, "Velmora", folder.path()), "{}");
    const std::string line = testing::request_line(service.last_request());
    EXPECT_NE(line.find("&ip_dq=%EF%BC%8C HTTP/1.1"), std::string::npos) << line;
}

TEST(RequestRemoteConfig, NoServiceGivesEmptyText) {
    TempFolder folder("velmora_request_");
    int closed_port = 0;
    {
        RawHttpServer gone([](const std::string&) { return RawReply{}; });
        closed_port = gone.port();
    }
    Endpoints hosts;
    const std::string closed = "127.0.0.1:" + std::to_string(closed_port);
    hosts.service_base_url = "http://" + closed;
    hosts.dns_resolver = closed;
    hosts.ip_location = closed;
    EXPECT_EQ(request_remote_config(hosts, "Velmora", folder.path()), "");
}

}  // namespace
}  // namespace velmora
