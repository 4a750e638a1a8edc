// Weibo's real-time hot searches: a JSON reply over the WinHTTP form; more than 22 entries or
// nothing, the first one pinned, badges from the icon file names.
#pragma once

#include <string>
#include <string_view>

#include "hotlist/source_fill.h"
#include "net/endpoints.h"
#include "net/http_types.h"

namespace velmora {

// The request the loader sends.
HttpRequest weibo_request(const Endpoints& endpoints);
// The rows of a reply (as its request form returns it) and whether the
// refresh time is set.
SourceFill parse_weibo(std::string_view reply);

}  // namespace velmora
