/*
 * Fetches the remote update configuration. It reads the client account from the run folder's INI
 * file, asks the HTTP-DNS resolver for the client's public address, then asks the IP-location
 * service where that address is. With these it builds the signed request URL, fetches the reply,
 * URL-decodes it and parses its JSON keys into RemoteConfig. The address lookup must come before
 * the location lookup, because the location query carries the address. Failures of either lookup
 * only leave parts of the region text empty; the configuration request is still sent.
 */
#include "update/remote_config.h"

#include <array>
#include <utility>

#include "data/json_document.h"
#include "data/program_text.h"
#include "data/text_extract.h"
#include "net/encodings.h"
#include "net/http_object.h"
#include "net/http_transport.h"
#include "platform/ini_file.h"
#include "update/config_signature.h"

namespace velmora {
namespace {

// The resolver is ours to choose and only decorates the request: a short
// wait, so a dead resolver costs start-up little.
constexpr long kResolverTimeoutMs = 3000;
// Caps the resolver reply at 64 KB so a misbehaving resolver cannot make the body grow without
// bound.
constexpr std::size_t kResolverMaxBytes = 64 * 1024;
// Any well-known host will do; the reply's "client_ip" is what we need.
constexpr char kResolverAskedHost[] = "www.aliyun.com";

// All three time-outs are 3 s and redirects are not followed. Anything short of a completed
// exchange yields an empty body.
std::string resolver_get(const Endpoints& hosts) {
    TransportRequest request;
    request.url = endpoint_url("http", hosts.dns_resolver,
                               std::string("/100000/d?host=") + kResolverAskedHost);
    request.connect_timeout_ms = kResolverTimeoutMs;
    request.stall_timeout_ms = kResolverTimeoutMs;
    request.total_timeout_ms = kResolverTimeoutMs;
    request.max_body_bytes = kResolverMaxBytes;
    request.follow_redirects = false;
    const TransportResponse response = transport_exchange(request);
    if (response.stage != TransportStage::completed) return {};
    return response.body;
}

// Returns empty when the resolver reply is not JSON; otherwise returns the top-level "client_ip"
// text.
std::string client_address(const Endpoints& hosts) {
    JsonDocument document;
    if (!document.parse(text_from_bytes(resolver_get(hosts)))) return {};
    return document.get_text("['client_ip']");
}

// The address goes into the query as given. Each call carries a fresh time stamp from
// make_time_stamp.
std::string client_location(const Endpoints& hosts, const std::string& address) {
    HttpRequest request;
    request.url =
        endpoint_url("http", hosts.ip_location,
                     "/api.php?query=" + address + "&co=&resource_id=6006&t=" + make_time_stamp() +
                         "&ie=utf8&oe=gbk&cb=op_aladdin_callback&format=json&tn=baidu&cb="
                         "jQuery1102026811896078288555_1412299994977&_=1412299994981");
    HttpResult result;
    // The query asks for GBK, so the bytes already are program text.
    const std::string reply = text_from_bytes(http_fetch_object(request, result));
    // The reply is wrapped in a callback, so only the text between "[" and "]" is kept and
    // re-wrapped as an object. For example, cb({"data":[{"location":"X"}]}) keeps
    // {"location":"X"}, which becomes {"code":0,"data":{"location":"X"}}.
    const std::string first_array_element = text_between(reply, "[", "]");
    JsonDocument document;
    // When nothing lies between the brackets, the text {"code":0,"data":} fails to parse and the
    // location is empty.
    if (!document.parse("{\"code\":0,\"data\":" + first_array_element + "}")) return {};
    return document.get_text("data.location");
}

}  // namespace

bool parse_remote_config(std::string_view reply, RemoteConfig& config) {
    JsonDocument document;
    if (!document.parse(reply)) return false;
    // Fourteen key-to-member pairs. local_version is not among them, so a parse never touches it.
    // Every listed member is overwritten, a missing key as empty text.
    const std::array<std::pair<const char*, std::string RemoteConfig::*>, 14> fields = {{
        {"zdgx_lj", &RemoteConfig::zdgx_lj},
        {"sdgx_lj", &RemoteConfig::sdgx_lj},
        {"chujing_dj", &RemoteConfig::chujing_dj},
        {"rj_name", &RemoteConfig::rj_name},
        {"gw", &RemoteConfig::gw},
        {"jc", &RemoteConfig::jc},
        {"gk", &RemoteConfig::gk},
        {"qq_q", &RemoteConfig::qq_q},
        {"qzgx", &RemoteConfig::qzgx},
        {"bb_id", &RemoteConfig::bb_id},
        {"sha256", &RemoteConfig::sha256},
        {"zdgx_sha256", &RemoteConfig::zdgx_sha256},
        {"sig", &RemoteConfig::sig},
        {"zdgx_sig", &RemoteConfig::zdgx_sig},
    }};
    // Each key is looked up as a bracket path, for example "zdgx_lj" as "['zdgx_lj']".
    for (const auto& [key, member] : fields)
        config.*member = document.get_text(std::string("['") + key + "']");
    return true;
}

std::string read_client_account(const std::filesystem::path& run_folder) {
    const IniFile file = IniFile::load(run_folder / std::filesystem::path(u8"配置.ini"));
    const std::string account = file.value(VELMORA_GBK("配置"), VELMORA_GBK("客户端账号"));
    // Both an empty value and a missing key fall back to the account "8888".
    return account.empty() ? std::string("8888") : account;
}

std::string look_up_client_region(const Endpoints& hosts) {
    const std::string address = client_address(hosts);
    // When both services fail, the result is the separator alone.
    return address + VELMORA_GBK("，") + client_location(hosts, address);
}

std::string remote_config_url(std::string_view service_base_url, std::string_view account,
                              std::string_view software_name, std::string_view signature,
                              std::string_view region) {
    // The account, the software name and the region are percent-encoded; the signature is appended
    // exactly as make_signature returned it.
    std::string url(service_base_url);
    url += "/renew?name=";
    url += url_encode(account, true, true);
    url += "&rj_id=";
    url += url_encode(software_name, true, true);
    url += "&sign=";
    url += signature;
    url += "&ip_dq=";
    url += url_encode(region, true, true);
    return url;
}

std::string request_remote_config(const Endpoints& hosts, std::string_view software_name,
                                  const std::filesystem::path& run_folder) {
    const std::string signature = make_signature();
    const std::string account = read_client_account(run_folder);
    const std::string region = look_up_client_region(hosts);
    HttpRequest request;
    request.url =
        remote_config_url(hosts.service_base_url, account, software_name, signature, region);
    // Redirects are allowed for the configuration request, unlike the resolver request.
    request.forbid_redirect = false;
    HttpResult result;
    const std::string body = http_fetch_object(request, result);
    // The body is first turned into program text, then URL-decoded.
    return url_decode(text_from_bytes(body), true);
}

bool fetch_remote_config(const Endpoints& hosts, std::string_view software_name,
                         const std::filesystem::path& run_folder, RemoteConfig& config) {
    const std::string reply = request_remote_config(hosts, software_name, run_folder);
    // An empty reply stops here without parsing, so `config` keeps its earlier contents.
    return !reply.empty() && parse_remote_config(reply, config);
}

}  // namespace velmora
