// Every external host the program talks to, in one table. Each entry is a
// host with an optional ":port"; schemes, paths and queries belong to the
// callers. `endpoints.ini` in the run folder (in the user's configuration
// folder for an installed program) may override any entry (section
// [endpoints], the key names below), so tests and the offline demo can point
// the program at loopback servers and users can follow a service that moved.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct Endpoints {
    std::string weibo_api = "api.weibo.cn";             // weibo_api
    std::string baidu_board = "top.baidu.com";          // baidu_board (also "/buzz")
    std::string toutiao_api = "is.snssdk.com";          // toutiao_api (suggestion words)
    std::string toutiao_search = "so.toutiao.com";      // toutiao_search ("/search/")
    std::string douyin_creator = "creator.douyin.com";  // douyin_creator
    std::string weibo_search = "s.weibo.com";           // weibo_search
    std::string baidu_search = "www.baidu.com";         // baidu_search
    std::string douyin_web = "www.douyin.com";          // douyin_web
    std::string toutiao_web = "www.toutiao.com";        // toutiao_web
    // The maker's configuration service; the one entry with a scheme
    // ("http://" or "https://" and a host with an optional port, no path).
    std::string service_base_url = "http://config.velmora.app:8080";  // service_base_url
    std::string dns_resolver = "203.107.1.33";       // dns_resolver (HTTP-DNS, "/100000/d")
    std::string ip_location = "opendata.baidu.com";  // ip_location ("/api.php")
    // ca_file: a PEM file of CA certificates trusted besides the system store
    // (a relative path is taken from the folder of the file); empty: none.
    // Applied to every connection with set_extra_ca_file (net/tls_trust.h).
    std::string ca_file;
    // release_key_file: a PEM public key whose release signatures are trusted
    // besides the maker's built-in key (a relative path is taken from the
    // folder of the file); empty: none. For the offline demo and tests.
    std::string release_key_file;
    // The cloud-share service of the update package, both over HTTPS: the
    // host of its download pages and its main host (home page, form replies).
    std::string cloud_share_pages = "www.lanzoux.com";  // cloud_share_pages
    std::string cloud_share_main = "www.lanzoux.com";   // cloud_share_main
};

// The defaults with the valid entries of the file applied; a missing or
// unreadable file gives the defaults. A host value that is not a plain host
// name or address with an optional port (1..65535) is ignored; so is a
// service_base_url that is not http(s)://host[:port]. `ignored`, when given,
// receives one line per ignored entry: "KEY=VALUE: why".
Endpoints load_endpoints(const std::filesystem::path& ini_path,
                         std::vector<std::string>* ignored = nullptr);
// load_endpoints of endpoints_override_file() (platform/program_places.h).
const Endpoints& endpoints();
// Writes `endpoints` as an endpoints.ini (every key); false on failure.
bool save_endpoints(const Endpoints& endpoints, const std::filesystem::path& ini_path);

// scheme + "://" + host + path_and_query.
std::string endpoint_url(std::string_view scheme, std::string_view host,
                         std::string_view path_and_query);

}  // namespace velmora
