// What activating a row or the "查看全部" label opens, per source.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "hotlist/hot_list_view.h"
#include "hotlist/hot_sources.h"
#include "net/endpoints.h"
#include "net/http_types.h"

namespace velmora {

// Weibo's search page for a title, appended as it is.
std::string weibo_search_address(const Endpoints& endpoints, std::string_view title);
// Baidu's web search page for a title, appended as it is.
std::string baidu_search_address(const Endpoints& endpoints, std::string_view title);
// The search request that finds a Toutiao row's article.
HttpRequest toutiao_search_request(const Endpoints& endpoints, std::string_view title);
// "http" + the first "url=http...&amp" address of a search reply, when the
// reply holds at least two and that one is an absolute http(s) address with a
// host and without white space or control characters; empty otherwise.
std::string toutiao_article_address(std::string reply,
                                    const std::function<void()>& between_results = {});
// Douyin's hot page for the video of a row's stored links ("B|A": B is
// used); empty when the element is empty.
std::string douyin_video_address(const Endpoints& endpoints, std::string_view links);

// What the address of `row` is made from; nothing outside the list.
std::optional<RowKey> row_key(const AppState& state, const HotListView& list, int row);
// The address activating `row` opens for the current source; empty when
// nothing is opened. A source whose rule sends a request (Toutiao) waits.
std::string item_address(const AppState& state, const HotListView& list, int row,
                         const Endpoints& endpoints);
// The full list page of a source; empty for no source.
std::string full_list_address(HotSource source, const Endpoints& endpoints);

// item_address / full_list_address handed to the default handler.
void open_item(const AppState& state, const HotListView& list, int row, const Endpoints& endpoints);
void open_full_list(HotSource source, const Endpoints& endpoints);

}  // namespace velmora
