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
    const int count = document.count("billboard_data");
    if (count <= 22) return fill;
    const int shown = std::min(count, kMaxRowsPerFill);
    for (int i = 0; i < shown; ++i) {
        const std::string k = std::to_string(i);
        HotRow row;
        row.rank = i + 1;
        row.title = document.get_text("billboard_data[" + k + "].title");
        fill.rows.push_back(std::move(row));

        // The links joined last first: a row is opened by the first piece.
        const std::string list_path = "['billboard_data'][" + k + "]['extra_list']";
        std::string links;
        for (int j = document.count(list_path) - 1; j >= 0; --j) {
            links += document.get_text(list_path + "[" + std::to_string(j) + "].link");
            if (j > 0) links += '|';
        }
        fill.douyin_links.push_back(std::move(links));
    }
    return fill;
}

}  // namespace velmora
