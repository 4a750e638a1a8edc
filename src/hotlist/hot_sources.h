// The table of sources: everything that makes a source, one row each. A new
// source is one row here and one file with its request and parse rules.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "hotlist/hot_list_view.h"
#include "hotlist/source_fill.h"
#include "net/endpoints.h"
#include "net/http_types.h"

namespace velmora {

// What a row's address is made from, taken from the list on the UI thread.
struct RowKey {
    std::string title;  // the title cell
    // The row's element of douyin_links, when the fill kept one for it.
    std::optional<std::string> links;
};

struct HotSourceRules {
    HotSource source;
    // "weibo": the name on the command line.
    std::string_view name;
    // UTF-8: the tab's text and its design name (the tab's object name).
    std::string_view tab_text;
    std::string_view tab_design_name;
    // UTF-8: the word a saved workbook's file name starts with.
    std::string_view workbook_word;

    // The list request and the request form that sends it.
    HttpRequest (*request)(const Endpoints& endpoints);
    std::string (*send)(const HttpRequest& request, HttpResult& result);
    // The rows of a reply as `send` returns it. `between_results` lets a
    // caller's event loop run during long scans.
    SourceFill (*parse)(std::string_view reply, const std::function<void()>& between_results);
    // The fill's per-row links go to AppState::douyin_links.
    bool keeps_row_links;
    // Hovering a row shows its hidden detail column in a tip.
    bool row_tips;

    // What activating a row opens; empty when nothing is.
    std::string (*row_address)(const Endpoints& endpoints, const RowKey& row);
    // row_address sends a request and waits for it: keep it off the UI thread.
    bool row_address_waits;
    // The source's full list page ("查看全部").
    std::string (*full_list_address)(const Endpoints& endpoints);
};

// Every row, in the order of kHotSources.
std::span<const HotSourceRules> hot_source_table();
// The row of a source; null for none or any number that names no source.
const HotSourceRules* hot_source_rules(HotSource source);

// "weibo", "baidu", "toutiao", "douyin"; empty for no source.
std::string_view source_name(HotSource source);
// The source of a name as source_name gives it (ASCII case ignored).
std::optional<HotSource> source_of_name(std::string_view name);

// The source's request sent with its form; empty for no source or when
// nothing came back.
std::string fetch_source(HotSource source, const Endpoints& endpoints);
// The source's parse rule; an empty fill for no source.
SourceFill parse_source(HotSource source, std::string_view reply,
                        const std::function<void()>& between_results = {});
// The whole fill on the calling thread: begin_source_fill, fetch, parse,
// apply_fill; nothing for no source.
void load_source(HotSource source, HotListView& list, AppState& state, const Endpoints& endpoints);

}  // namespace velmora
