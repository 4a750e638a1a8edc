#include "hotlist/hot_sources.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "hotlist/baidu_source.h"
#include "hotlist/douyin_source.h"
#include "hotlist/item_actions.h"
#include "hotlist/toutiao_source.h"
#include "hotlist/weibo_source.h"
#include "net/http_internet.h"
#include "net/http_winhttp.h"

namespace velmora {
namespace {

constexpr HotSourceRules kTable[] = {
    {
        .source = HotSource::weibo,
        .name = "weibo",
        .tab_text = "新浪微博",
        .tab_design_name = "超级按钮EX_微博",
        .workbook_word = "新浪微博",
        .request = weibo_request,
        .send = http_fetch_winhttp,
        .parse = [](std::string_view reply,
                    const std::function<void()>&) { return parse_weibo(reply); },
        .keeps_row_links = false,
        .row_tips = false,
        .row_address = [](const Endpoints& endpoints,
                          const RowKey& row) { return weibo_search_address(endpoints, row.title); },
        .row_address_waits = false,
        .full_list_address =
            [](const Endpoints& endpoints) {
                return endpoint_url("https", endpoints.weibo_search,
                                    "/top/summary?cate=realtimehot");
            },
    },
    {
        .source = HotSource::baidu,
        .name = "baidu",
        .tab_text = "百度热点",
        .tab_design_name = "超级按钮EX_百度",
        .workbook_word = "百度热点",
        .request = baidu_request,
        .send = http_fetch_internet,
        .parse = [](std::string_view reply,
                    const std::function<void()>&) { return parse_baidu(reply); },
        .keeps_row_links = false,
        .row_tips = true,
        .row_address = [](const Endpoints& endpoints,
                          const RowKey& row) { return baidu_search_address(endpoints, row.title); },
        .row_address_waits = false,
        .full_list_address =
            [](const Endpoints& endpoints) {
                return endpoint_url("http", endpoints.baidu_board, "/buzz?b=1");
            },
    },
    {
        .source = HotSource::toutiao,
        .name = "toutiao",
        .tab_text = "今日头条",
        .tab_design_name = "超级按钮EX_头条",
        .workbook_word = "今日头条",
        .request = toutiao_request,
        .send = http_fetch_internet,
        .parse = parse_toutiao,
        .keeps_row_links = false,
        .row_tips = false,
        // The article is found by a search request.
        .row_address =
            [](const Endpoints& endpoints, const RowKey& row) {
                HttpResult result;
                http_fetch_internet_into(toutiao_search_request(endpoints, row.title), result);
                return toutiao_article_address(std::move(result.body));
            },
        .row_address_waits = true,
        .full_list_address =
            [](const Endpoints& endpoints) {
                return endpoint_url("https", endpoints.toutiao_web, "/");
            },
    },
    {
        .source = HotSource::douyin,
        .name = "douyin",
        .tab_text = "抖音",
        .tab_design_name = "超级按钮EX_抖音",
        .workbook_word = "抖音",
        .request = douyin_request,
        .send = http_fetch_winhttp,
        .parse = [](std::string_view reply,
                    const std::function<void()>&) { return parse_douyin(reply); },
        .keeps_row_links = true,
        .row_tips = false,
        // The links belong to the rows shown; a row without its element opens
        // nothing.
        .row_address =
            [](const Endpoints& endpoints, const RowKey& row) {
                return row.links ? douyin_video_address(endpoints, *row.links) : std::string();
            },
        .row_address_waits = false,
        .full_list_address =
            [](const Endpoints& endpoints) {
                return endpoint_url("https", endpoints.douyin_web, "/hot");
            },
    },
};

constexpr bool table_follows_the_sources() {
    if (std::size(kTable) != kHotSourceCount) return false;
    for (size_t i = 0; i < kHotSourceCount; ++i)
        if (kTable[i].source != kHotSources[i]) return false;
    return true;
}
static_assert(table_follows_the_sources(), "one row per source, in the order of kHotSources");

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::span<const HotSourceRules> hot_source_table() {
    return kTable;
}

const HotSourceRules* hot_source_rules(HotSource source) {
    for (const HotSourceRules& rules : kTable)
        if (rules.source == source) return &rules;
    return nullptr;
}

std::string_view source_name(HotSource source) {
    const HotSourceRules* rules = hot_source_rules(source);
    return rules ? rules->name : std::string_view();
}

std::optional<HotSource> source_of_name(std::string_view name) {
    for (const HotSourceRules& rules : kTable)
        if (equal_ignoring_case(name, rules.name)) return rules.source;
    return std::nullopt;
}

std::string fetch_source(HotSource source, const Endpoints& endpoints) {
    const HotSourceRules* rules = hot_source_rules(source);
    if (!rules) return {};
    HttpResult result;
    return rules->send(rules->request(endpoints), result);
}

SourceFill parse_source(HotSource source, std::string_view reply,
                        const std::function<void()>& between_results) {
    const HotSourceRules* rules = hot_source_rules(source);
    return rules ? rules->parse(reply, between_results) : SourceFill();
}

void load_source(HotSource source, HotListView& list, AppState& state, const Endpoints& endpoints) {
    if (!hot_source_rules(source)) return;
    begin_source_fill(source, list, state);
    apply_fill(list, state, source, parse_source(source, fetch_source(source, endpoints)));
}

}  // namespace velmora
