/*
 * Builds the request for Baidu's real-time board and turns its reply into rows. The reply is
 * converted from UTF-8 to program text, and the JSON between the "s-data" comment marker and the
 * following div is cut out and parsed. Each entry of the first card's content then becomes one
 * row, up to the per-fill cap.
 */
#include "hotlist/baidu_source.h"

#include <algorithm>

#include "data/json_document.h"
#include "data/program_text.h"
#include "data/text_extract.h"
#include "hotlist/hot_row_limits.h"
#include "net/encodings.h"

namespace velmora {
namespace {

// Only these codes carry a badge; Weibo's icon keys ("hot", "new") are not codes here.
std::optional<int> tag_of_code(const std::string& code) {
    // Maps a hotTag code to a badge index from 0 to 4; any other code, including an empty one,
    // gives a row without a badge.
    if (code == "3") return 0;
    if (code == "1") return 1;
    if (code == "jian_yellow") return 2;
    if (code == "fei") return 3;
    if (code == "boom") return 4;
    return std::nullopt;
}

}  // namespace

HttpRequest baidu_request(const Endpoints& endpoints) {
    HttpRequest request;
    request.url = endpoint_url("https", endpoints.baidu_board, "/board?tab=realtime");
    return request;
}

SourceFill parse_baidu(std::string_view reply) {
    SourceFill fill;
    // The board carries its data as JSON inside an HTML comment.
    const std::string json =
        text_between(utf8_to_text(reply), "<!--s-data:", "--> <div class=\"bg-wrapper\">");
    JsonDocument document;
    // When the JSON does not parse, the fill is returned empty and `refreshed` is left unset.
    if (!document.parse(json)) return fill;
    fill.refreshed = true;
    const JsonView entries = document.view("data.cards[0].content");
    const int shown = std::min(entries.count(), kMaxRowsPerFill);
    for (int i = 0; i < shown; ++i) {
        const JsonView entry = entries.item(i);
        HotRow row;
        // Ranks start at 0 here, so the first entry takes the pinned place.
        row.rank = i;
        row.title = entry.get_text("word");
        row.tag = tag_of_code(entry.get_text("hotTag"));
        row.detail = entry.get_text("desc");
        // Set even when "desc" is empty, so every Baidu row writes its detail column.
        row.has_detail = true;
        fill.rows.push_back(std::move(row));
    }
    return fill;
}

}  // namespace velmora
