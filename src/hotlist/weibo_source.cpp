#include "hotlist/weibo_source.h"

#include "data/json_document.h"
#include "data/text_extract.h"
#include "hotlist/hot_row_limits.h"
#include "net/encodings.h"

namespace velmora {

HttpRequest weibo_request(const Endpoints& endpoints) {
    HttpRequest request;
    request.url = endpoint_url("https", endpoints.weibo_api,
                               "/2/guest/page?containerid=106003&filter_type=realtimehot");
    return request;
}

SourceFill parse_weibo(std::string_view reply) {
    SourceFill fill;
    JsonDocument document;
    if (!document.parse(utf8_to_text(reply))) return fill;
    fill.refreshed = true;
    // A short answer is an error object or a cut list, not worth showing.
    const JsonView list = document.view("cards[0]['card_group']");
    const int count = list.count();
    if (count <= 22) return fill;
    const int shown = std::min(count, kMaxRowsPerFill);
    for (int i = 0; i < shown; ++i) {
        const JsonView entry = list.item(i);
        HotRow row;
        row.rank = i;
        row.title = entry.get_text("desc");
        // ".../20210226_hot_small.png": the badge is named after the file.
        row.tag = state_tag_of_key(text_between(entry.get_text("icon"), "_", "_small.png"));
        fill.rows.push_back(std::move(row));
    }
    return fill;
}

}  // namespace velmora
