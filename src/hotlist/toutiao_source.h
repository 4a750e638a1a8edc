// Toutiao's suggestion words: the percent-decoded reply scanned for "word":"...", fetched over the
// internet form.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "hotlist/source_fill.h"
#include "net/endpoints.h"
#include "net/http_types.h"

namespace velmora {

// The request the loader sends.
HttpRequest toutiao_request(const Endpoints& endpoints);
// The rows of a reply (as its request form returns it) and whether the
// refresh time is set. `between_results` lets a caller's event loop run
// during long scans.
SourceFill parse_toutiao(std::string_view reply, const std::function<void()>& between_results = {});

}  // namespace velmora
