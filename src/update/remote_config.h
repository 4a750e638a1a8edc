// The remote configuration: the signed request to the maker's configuration
// service, the client region it reports, and the reply's eleven fields.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "net/endpoints.h"

namespace velmora {

struct RemoteConfig {
    std::string zdgx_lj;        // cloud-share link of the automatic update package
    std::string sdgx_lj;        // manual update page
    std::string chujing_dj;     // stored only
    std::string rj_name;        // stored only
    std::string bb_id;          // latest version
    std::string local_version;  // set by the version check, never by a parse
    std::string qq_q;           // stored only
    std::string gw;             // stored only
    std::string jc;             // stored only
    std::string gk;             // stored only
    std::string qzgx;           // "1": the update is forced
    // Hex SHA-256 of the direct update's program file, and of the package
    // behind the cloud-share link, when the service states them; a download
    // that does not match its digest is never installed.
    std::string sha256;
    std::string zdgx_sha256;
    // The maker's signatures (Base64) of the announced version with the
    // direct update's program file and with the cloud-share package; a
    // download is installed only when its signature verifies.
    std::string sig;
    std::string zdgx_sig;
};

// Parses `reply` (program text) as JSON and stores the reply keys, a
// missing key as empty text; local_version is kept. False, with `config`
// unchanged, when the reply is not a JSON document.
bool parse_remote_config(std::string_view reply, RemoteConfig& config);

// "客户端账号" in section "配置" of `run_folder`/配置.ini; "8888" when the
// file, the section or the key is missing or the value is empty.
std::string read_client_account(const std::filesystem::path& run_folder);

// The client's public address as the HTTP-DNS resolver saw it, "，" and the
// location the IP-location service gives for it; each part empty when its
// service fails.
std::string look_up_client_region(const Endpoints& hosts);

// The request URL: base + "/renew?name=" account + "&rj_id=" software +
// "&sign=" signature (unescaped) + "&ip_dq=" region, the three texts
// percent-encoded as UTF-8 with "+" for a space.
std::string remote_config_url(std::string_view service_base_url, std::string_view account,
                              std::string_view software_name, std::string_view signature,
                              std::string_view region);

// Signs and sends the configuration request (object form, GET, 15-second
// time-outs) and returns the reply body URL-decoded as UTF-8 into program
// text; empty when nothing came back.
std::string request_remote_config(const Endpoints& hosts, std::string_view software_name,
                                  const std::filesystem::path& run_folder);

// Start-up's configuration step: request_remote_config, then
// parse_remote_config into `config`. False when the reply is empty or not
// JSON; `config` is unchanged then.
bool fetch_remote_config(const Endpoints& hosts, std::string_view software_name,
                         const std::filesystem::path& run_folder, RemoteConfig& config);

}  // namespace velmora
