#include "platform/ip_literal.h"

#include <arpa/inet.h>

#include <string>

namespace velmora {

bool is_ipv4_literal(std::string_view text) {
    const std::string copy(text);
    in_addr address{};
    return ::inet_pton(AF_INET, copy.c_str(), &address) == 1;
}

bool is_ipv6_literal(std::string_view text) {
    const std::string copy(text);
    in6_addr address{};
    return ::inet_pton(AF_INET6, copy.c_str(), &address) == 1;
}

}  // namespace velmora
