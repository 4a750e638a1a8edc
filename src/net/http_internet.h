// The request form used by the Baidu and Toutiao sources: reply bytes only.
#pragma once

#include "net/http_types.h"

namespace velmora {

std::string http_fetch_internet(const HttpRequest& request, HttpResult& result);
// The same request, leaving the bytes in result.body only: a caller that
// consumes a large reply does not hold it twice.
void http_fetch_internet_into(const HttpRequest& request, HttpResult& result);

}  // namespace velmora
