// Baidu's real-time board: JSON cut out of an HTML comment of the board page, fetched over the
// internet form; descriptions go to the hidden column.
#pragma once

#include <string>
#include <string_view>

#include "hotlist/source_fill.h"
#include "net/endpoints.h"
#include "net/http_types.h"

namespace velmora {

// The request the loader sends.
HttpRequest baidu_request(const Endpoints& endpoints);
// The rows of a reply (as its request form returns it) and whether the
// refresh time is set.
SourceFill parse_baidu(std::string_view reply);

}  // namespace velmora
