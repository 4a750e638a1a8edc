#include "net/endpoints.h"

#include <array>
#include <string>

#include "platform/ini_file.h"
#include "platform/ip_literal.h"
#include "platform/program_places.h"

namespace velmora {
namespace {

constexpr std::string_view kSection = "endpoints";
constexpr std::string_view kCaFileKey = "ca_file";
constexpr std::string_view kReleaseKeyFileKey = "release_key_file";

struct EndpointKey {
    std::string_view name;
    std::string Endpoints::*member;
};

constexpr std::array<EndpointKey, 14> kKeys = {{
    {"weibo_api", &Endpoints::weibo_api},
    {"baidu_board", &Endpoints::baidu_board},
    {"toutiao_api", &Endpoints::toutiao_api},
    {"toutiao_search", &Endpoints::toutiao_search},
    {"douyin_creator", &Endpoints::douyin_creator},
    {"weibo_search", &Endpoints::weibo_search},
    {"baidu_search", &Endpoints::baidu_search},
    {"douyin_web", &Endpoints::douyin_web},
    {"toutiao_web", &Endpoints::toutiao_web},
    {"service_base_url", &Endpoints::service_base_url},
    {"dns_resolver", &Endpoints::dns_resolver},
    {"ip_location", &Endpoints::ip_location},
    {"cloud_share_pages", &Endpoints::cloud_share_pages},
    {"cloud_share_main", &Endpoints::cloud_share_main},
}};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_letter_or_digit(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool valid_port(std::string_view port) {
    if (port.empty() || port.size() > 5) return false;
    int value = 0;
    for (char c : port) {
        if (!is_digit(c)) return false;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 65535;
}

bool valid_ipv4(std::string_view host) {
    if (host.size() > 15) return false;
    return is_ipv4_literal(host);
}

bool valid_ipv6(std::string_view host) {
    if (host.empty() || host.size() > 45) return false;
    return is_ipv6_literal(host);
}

// Letters, digits and "-" in dot-separated labels of 1..63 characters that do
// not start or end with "-"; a name whose last label is all digits must be a
// dotted IPv4 address, so "1.2.3" or "999.0.0.1" are refused.
bool valid_host_name(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    bool last_label_numeric = false;
    size_t start = 0;
    while (start <= host.size()) {
        size_t end = host.find('.', start);
        if (end == std::string_view::npos) end = host.size();
        const std::string_view label = host.substr(start, end - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        last_label_numeric = true;
        for (char c : label) {
            if (!is_letter_or_digit(c) && c != '-') return false;
            if (!is_digit(c)) last_label_numeric = false;
        }
        start = end + 1;
    }
    return !last_label_numeric || valid_ipv4(host);
}

// host, IPv4 address or [IPv6 address], each with an optional ":port".
bool valid_endpoint(std::string_view value) {
    std::string_view port;
    bool has_port = false;
    if (!value.empty() && value.front() == '[') {
        const size_t close = value.find(']');
        if (close == std::string_view::npos) return false;
        const std::string_view rest = value.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            has_port = true;
            port = rest.substr(1);
        }
        if (!valid_ipv6(value.substr(1, close - 1))) return false;
    } else {
        const size_t colon = value.find(':');
        if (colon != std::string_view::npos) {
            has_port = true;
            port = value.substr(colon + 1);
            value = value.substr(0, colon);
        }
        if (!valid_host_name(value)) return false;
    }
    return !has_port || valid_port(port);
}

// "http://" or "https://" followed by a valid endpoint, nothing after it.
bool valid_base_url(std::string_view value) {
    for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
        if (value.substr(0, scheme.size()) == scheme)
            return valid_endpoint(value.substr(scheme.size()));
    }
    return false;
}

bool valid_value(const EndpointKey& key, std::string_view value) {
    return key.member == &Endpoints::service_base_url ? valid_base_url(value)
                                                      : valid_endpoint(value);
}

}  // namespace

Endpoints load_endpoints(const std::filesystem::path& ini_path, std::vector<std::string>* ignored) {
    Endpoints result;
    const IniFile file = IniFile::load(ini_path);
    for (const EndpointKey& key : kKeys) {
        if (!file.has_value(kSection, key.name)) continue;
        std::string value = file.value(kSection, key.name);
        if (valid_value(key, value)) {
            result.*key.member = std::move(value);
        } else if (ignored) {
            const bool url = key.member == &Endpoints::service_base_url;
            ignored->push_back(std::string(key.name) + "=" + value + ": " +
                               (url ? "not http:// or https:// with a host and an optional port"
                                    : "not a host name or address with an optional port "
                                      "1-65535"));
        }
    }
    // Files named relative to the endpoints file's own folder.
    auto file_key = [&](std::string_view key) -> std::string {
        const std::filesystem::path named = file.value(kSection, key);
        if (named.empty()) return {};
        return named.is_absolute() ? named.string() : (ini_path.parent_path() / named).string();
    };
    result.ca_file = file_key(kCaFileKey);
    result.release_key_file = file_key(kReleaseKeyFileKey);
    return result;
}

const Endpoints& endpoints() {
    static const Endpoints loaded = load_endpoints(endpoints_override_file());
    return loaded;
}

bool save_endpoints(const Endpoints& endpoints, const std::filesystem::path& ini_path) {
    // Keep the user's comments and other sections of an existing file.
    IniFile file = IniFile::load(ini_path);
    for (const EndpointKey& key : kKeys) {
        const std::string& value = endpoints.*key.member;
        // A value the loader would ignore is not written.
        if (!valid_value(key, value) || !file.set_value(kSection, key.name, value)) return false;
    }
    if (!file.set_value(kSection, kCaFileKey, endpoints.ca_file)) return false;
    if (!file.set_value(kSection, kReleaseKeyFileKey, endpoints.release_key_file)) return false;
    return file.save(ini_path);
}

std::string endpoint_url(std::string_view scheme, std::string_view host,
                         std::string_view path_and_query) {
    std::string url;
    url.reserve(scheme.size() + 3 + host.size() + path_and_query.size());
    url.append(scheme).append("://").append(host).append(path_and_query);
    return url;
}

}  // namespace velmora
