// Douyin's creator-platform hot board: a JSON reply over the WinHTTP form; more than 22 entries or
// nothing, and each row's links kept for opening it.
#pragma once

#include <string>
#include <string_view>

#include "hotlist/source_fill.h"
#include "net/endpoints.h"
#include "net/http_types.h"

namespace velmora {

// The request the loader sends.
HttpRequest douyin_request(const Endpoints& endpoints);
// The rows of a reply (as its request form returns it) and whether the
// refresh time is set.
SourceFill parse_douyin(std::string_view reply);

}  // namespace velmora
