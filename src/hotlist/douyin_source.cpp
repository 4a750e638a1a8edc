#include "hotlist/douyin_source.h"

#include <algorithm>

#include "data/json_document.h"
#include "hotlist/hot_row_limits.h"
#include "net/encodings.h"

namespace velmora {

HttpRequest douyin_request(const Endpoints& endpoints) {
    HttpRequest request;
    request.url = endpoint_url("https", endpoints.douyin_creator,
                               "/aweme/v1/creator/data/billboard/?billboard_type=1");
    return request;
}

SourceFill parse_douyin(std::string_view reply) {
    SourceFill fill;
    // Unlike the other JSON sources, a failed parse still counts as a refresh.
    fill.refreshed = true;
    JsonDocument document;
    if (!document.parse(utf8_to_text(reply))) return fill;
    const JsonView list = document.view("billboard_data");
    const int count = list.count();
    if (count <= 22) return fill;
    const int shown = std::min(count, kMaxRowsPerFill);
    for (int i = 0; i < shown; ++i) {
        const JsonView entry = list.item(i);
        HotRow row;
        row.rank = i + 1;
        row.title = entry.get_text("title");
        fill.rows.push_back(std::move(row));

        // The links joined last first: a row is opened by the first piece.
        const JsonView extras = entry.at("extra_list");
        std::string links;
        for (int j = extras.count() - 1; j >= 0; --j) {
            links += extras.item(j).get_text("link");
            if (j > 0) links += '|';
        }
        fill.douyin_links.push_back(std::move(links));
    }
    return fill;
}

}  // namespace velmora
