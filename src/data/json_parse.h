// Strict JSON (RFC 8259) from GBK program text into the tree.
#pragma once

#include <string_view>

#include "data/json_node.h"

namespace velmora {
struct JsonParseError;
}

namespace velmora::json_detail {

// Parses GBK program text into `result`; `error`, when given, says what went
// wrong or that the text was well-formed.
bool parse_program_text(std::string_view text, Tree& result, JsonParseError* error);

}  // namespace velmora::json_detail
