#include "hotlist/baidu_source.h"

#include <algorithm>

#include "data/json_document.h"
#include "data/program_text.h"
#include "data/text_extract.h"
#include "hotlist/hot_row_limits.h"
#include "net/encodings.h"

namespace velmora {
namespace {

std::optional<int> tag_of_code(const std::string& code) {
    if (code == "3") return 0;
    if (code == "1") return 1;
    if (code == "0") return std::nullopt;
    return state_tag_of_key(code);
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
    if (!document.parse(json)) return fill;
    fill.refreshed = true;
    const int shown = std::min(document.count("data.cards[0].content"), kMaxRowsPerFill);
    for (int i = 0; i < shown; ++i) {
        const std::string entry = "data.cards[0].content[" + std::to_string(i) + "]";
        HotRow row;
        row.rank = i;
        row.title = document.get_text(entry + ".word");
        row.tag = tag_of_code(document.get_text(entry + ".hotTag"));
        row.detail = document.get_text(entry + ".desc");
        row.has_detail = true;
        fill.rows.push_back(std::move(row));
    }
    return fill;
}

}  // namespace velmora
