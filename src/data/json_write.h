// Text out of the JSON tree: compact JSON, the script engine's toString, and
// numbers as ECMAScript writes them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "data/json_node.h"

namespace velmora::json_detail {

// U+2400 in UTF-8: a backslash of a text value is kept as this inside.
inline constexpr std::string_view kSymbolForNull = "\xE2\x90\x80";

void append_utf8(std::string& out, uint32_t cp);
std::string number_text(double value);
void write_json(const Tree& tree, NodeId root, std::string& out);

// UTF-8 from the tree as program text, which ends at its first zero byte.
std::string gbk_text_of_utf8(std::string_view utf8);
// Rendered text leaves the document with U+2400 turned back into a backslash.
std::string program_text_of_rendered(std::string& utf8);
// The value as program text: JSON, or what the script engine's toString gives.
std::string rendered_program_text(const Tree& tree, NodeId id, bool as_json);

}  // namespace velmora::json_detail
