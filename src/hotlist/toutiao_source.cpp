#include "hotlist/toutiao_source.h"

#include <algorithm>

#include "data/text_extract.h"
#include "hotlist/hot_row_limits.h"
#include "net/encodings.h"

namespace velmora {

HttpRequest toutiao_request(const Endpoints& endpoints) {
    HttpRequest request;
    request.url =
        endpoint_url("https", endpoints.toutiao_api, "/api/suggest_words/?business_id=10017");
    request.method = HttpMethod::get;
    return request;
}

SourceFill parse_toutiao(std::string_view reply, const std::function<void()>& between_results) {
    SourceFill fill;
    fill.refreshed = true;
    // The words arrive percent-escaped; the reply is scanned, not parsed.
    const std::string decoded = url_decode(reply, true);
    const std::vector<std::string> words =
        texts_between(decoded, "\"word\":\"", "\"", between_results, kMaxRowsPerFill);
    const int shown = std::min(static_cast<int>(words.size()), kMaxRowsPerFill);
    for (int i = 0; i < shown; ++i) {
        HotRow row;
        row.rank = i + 1;
        row.title = words[static_cast<size_t>(i)];
        fill.rows.push_back(std::move(row));
    }
    return fill;
}

}  // namespace velmora
