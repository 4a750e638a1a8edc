#include "hotlist/item_actions.h"

#include <algorithm>

#include "data/ascii_text.h"
#include "data/code_page.h"
#include "data/program_text.h"
#include "data/text_extract.h"
#include "net/encodings.h"
#include "platform/shell_open.h"

namespace velmora {
namespace {

// The search reply's own escaping, in place (the result is never longer):
// "%hh" becomes its byte and "+" stays as it is (the addresses keep their plus
// signs); a "%" too near the end stops the decoding. The text ends at its
// first zero byte, as program text does.
void percent_decode_keeping_plus(std::string& text) {
    size_t out = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size()) break;
            const int high = hex_digit(text[i + 1]);
            const int low = hex_digit(text[i + 2]);
            c = (high < 0 || low < 0) ? '?' : static_cast<char>(high * 16 + low);
            i += 2;
        }
        if (c == '\0') break;
        text[out++] = c;
    }
    text.resize(out);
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

// The addresses are looked for in the decoded UTF-8 bytes and only the first
// is converted to program text. That finds what texts_between finds in the
// whole converted text: the markers are ASCII, an ASCII byte of UTF-8 is
// always a character of its own and stays one in code page 936, and nothing
// else converts to the markers' characters. A page of overlapping markers thus
// costs one pass over the reply, never results of the square of its size.
std::string toutiao_article_address(std::string reply,
                                    const std::function<void()>& between_results) {
    static constexpr std::string_view kLeft = "url=http";
    static constexpr std::string_view kRight = "&amp";
    percent_decode_keeping_plus(reply);
    const std::string_view decoded = reply;
    const auto between_at = [&](size_t from, size_t& left, size_t& right) {
        left = decoded.find(kLeft, from);
        if (left == std::string_view::npos) return false;
        right = decoded.find(kRight, left + kLeft.size());
        if (right == std::string_view::npos) return false;
        if (between_results) {
            for (int i = 0; i < 3; ++i) between_results();
        }
        return true;
    };
    size_t first_left = 0, first_right = 0, second_left = 0, second_right = 0;
    if (!between_at(0, first_left, first_right)) return {};
    // A single hit is taken for a stray mention, not a result list; the next
    // one is searched for from just after the first left marker.
    if (!between_at(first_left + kLeft.size(), second_left, second_right)) return {};
    const std::string_view first =
        decoded.substr(first_left + kLeft.size(), first_right - first_left - kLeft.size());
    // What is plainly no web address is refused before it is converted; the
    // converted address is checked in full below.
    if (first.rfind("://", 0) != 0 && first.rfind("s://", 0) != 0) return {};
    if (std::any_of(first.begin(), first.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte <= 0x20 || byte == 0x7F;
        }))
        return {};
    std::string address = "http";
    if (!append_gbk_of_utf8_by_units(first, address)) return {};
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
