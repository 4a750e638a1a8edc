// Whether a text is an IP address literal, as the system's own parser reads it.
#pragma once

#include <string_view>

namespace velmora {

bool is_ipv4_literal(std::string_view text);
bool is_ipv6_literal(std::string_view text);

}  // namespace velmora
