// How velmora-cli writes texts from outside: as JSON strings, and as terminal
// lines that a reply cannot use to drive the terminal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// A UTF-8 text as a quoted JSON string.
std::string json_string(std::string_view utf8);

// A text from outside as a terminal line shows it: control characters (C0,
// DEL and the C1 range, which some terminals obey too) and the backslash
// escaped, so a reply can neither drive the terminal nor fake a row.
std::string terminal_text(std::string_view utf8);

// A state badge as the list draws it (UTF-8): 热 新 荐 沸 爆; empty for none.
std::string badge_text(std::optional<int> tag);

}  // namespace velmora
