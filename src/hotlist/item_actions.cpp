#include "hotlist/item_actions.h"

#include "data/ascii_text.h"
#include "data/program_text.h"
#include "data/text_extract.h"
#include "net/encodings.h"
#include "platform/shell_open.h"

namespace velmora {
namespace {

// The search reply's own escaping: "%hh" becomes its byte and "+" stays as it
// is (the addresses keep their plus signs); a "%" too near the end stops the
// decoding.
std::string percent_decode_keeping_plus(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) break;
        const int high = hex_digit(text[i + 1]);
        const int low = hex_digit(text[i + 2]);
        out += (high < 0 || low < 0) ? '?' : static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

bool is_host_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

// An address from a reply goes to the browser only when it is an absolute
// http(s) address with a host name (optionally a port or a bracketed IPv6
// host), and nothing in it is white space or a control character: anything
// else could be read as an option, a local path or a second address.
bool is_openable_web_address(std::string_view address) {
    size_t start = 0;
    if (address.rfind("http://", 0) == 0)
        start = 7;
    else if (address.rfind("https://", 0) == 0)
        start = 8;
    else
        return false;
    for (char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) return false;
    }
    const size_t end = address.find_first_of("/?#", start);
    std::string_view host =
        address.substr(start, end == std::string_view::npos ? address.npos : end - start);
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        if (close == std::string_view::npos || close == 1) return false;
        for (char c : host.substr(1, close - 1)) {
            if (!(hex_digit(c) >= 0 || c == ':' || c == '.')) return false;
        }
        host.remove_prefix(close + 1);
        if (!host.empty() && host.front() != ':') return false;
    } else {
        const std::string_view name = host.substr(0, host.find(':'));
        if (name.empty() || name.front() == '.' || name.front() == '-') return false;
        for (char c : name) {
            if (!is_host_character(c)) return false;
        }
        host.remove_prefix(name.size());
    }
    // What is left is the port: ":" and up to five digits.
    if (host.empty()) return true;
    if (host.size() < 2 || host.size() > 6) return false;
    for (char c : host.substr(1)) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

std::string weibo_search_address(const Endpoints& endpoints, std::string_view title) {
    return endpoint_url("http", endpoints.weibo_search, "/weibo/" + std::string(title));
}

std::string baidu_search_address(const Endpoints& endpoints, std::string_view title) {
    return endpoint_url("https", endpoints.baidu_search, "/baidu?&wd=" + std::string(title));
}

HttpRequest toutiao_search_request(const Endpoints& endpoints, std::string_view title) {
    HttpRequest request;
    request.url = endpoint_url("https", endpoints.toutiao_search,
                               "/search/?keyword=" + url_encode(title, false, true) +
                                   "&pd=synthesis&source=trending_list&traffic_source=");
    request.method = HttpMethod::get;
    request.extra_headers =
        "Authorization: APPCODE 7e1b0c95a3f24d6880b9c2e4f17a5d03\r\n"
        "User-Agent: Mozilla/5.0 (Linux; U; Android 8.1.0; zh-cn; BLA-AL00 "
        "Build/HUAWEIBLA-AL00) AppleWebKit/537.36 (KHTML, like Gecko) Version/4.0 "
        "Chrome/57.0.2987.132 MQQBrowser/8.9 Mobile Safari/537.36\r\n";
    return request;
}

std::string toutiao_article_address(std::string_view reply,
                                    const std::function<void()>& between_results) {
    const std::string decoded = utf8_to_text(percent_decode_keeping_plus(reply));
    const std::vector<std::string> addresses =
        texts_between(decoded, "url=http", "&amp", between_results, 2);
    // A single hit is taken for a stray mention, not a result list.
    if (addresses.size() < 2) return {};
    std::string address = "http" + addresses.front();
    if (!is_openable_web_address(address)) return {};
    return address;
}

std::string douyin_video_address(const Endpoints& endpoints, std::string_view links) {
    const std::vector<std::string> pieces = split_text(links, "|");
    if (pieces.empty()) return {};
    const std::string id = text_between(pieces.front(), "share/video/", "/?region=");
    return endpoint_url("https", endpoints.douyin_web, "/hot?modal_id=" + id);
}

std::optional<RowKey> row_key(const AppState& state, const HotListView& list, int row) {
    if (row < 0 || row >= list.row_count()) return std::nullopt;
    RowKey key;
    key.title = list.cell_text(row, 1);
    if (static_cast<size_t>(row) < state.douyin_links.size())
        key.links = state.douyin_links[static_cast<size_t>(row)];
    return key;
}

std::string item_address(const AppState& state, const HotListView& list, int row,
                         const Endpoints& endpoints) {
    const HotSourceRules* rules = hot_source_rules(state.current_source);
    const std::optional<RowKey> key = row_key(state, list, row);
    if (!rules || !key) return {};
    return rules->row_address(endpoints, *key);
}

std::string full_list_address(HotSource source, const Endpoints& endpoints) {
    const HotSourceRules* rules = hot_source_rules(source);
    return rules ? rules->full_list_address(endpoints) : std::string();
}

void open_item(const AppState& state, const HotListView& list, int row,
               const Endpoints& endpoints) {
    open_with_default_handler(item_address(state, list, row, endpoints));
}

void open_full_list(HotSource source, const Endpoints& endpoints) {
    open_with_default_handler(full_list_address(source, endpoints));
}

}  // namespace velmora
