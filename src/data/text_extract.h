// Cutting pieces out of program text by their neighbours. Positions are
// 1-based; searches match only at GBK character boundaries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The text between the first `left` at or after `start` and the next `right`
// after it; "#引号" in either marker stands for a double quote. Empty when
// either marker is missing.
std::string text_between(std::string_view text, std::string_view left, std::string_view right,
                         int start = 1, bool ignore_case = false);

// The text before the separator. start >= 0: first occurrence from `start`
// (0 means 1). start < 0: last occurrence; -1 searches the whole text, -n only
// the first (length - n) bytes. Empty when there is none.
std::string text_left_of(std::string_view text, std::string_view separator, int start = 0,
                         bool ignore_case = false);

// The text after the separator. start >= 0: last occurrence within the first
// (length - start) bytes (0 = whole text). start = -n: first occurrence from
// position n. Empty when there is none.
std::string text_right_of(std::string_view text, std::string_view separator, int start = 0,
                          bool ignore_case = false);

// Every text between `left` and the next `right`, in order; the next `left` is
// searched from just after the previous one. `between_results`, when given,
// runs three times after each result so a caller can let its event loop
// breathe during long scans. The scan is linear in the text and stops after
// `max_results` results, or before a result that would take the total of the
// results' lengths beyond kTextsBetweenBudgetFactor times the text's length
// (overlapping markers would otherwise produce the square of it).
inline constexpr size_t kTextsBetweenBudgetFactor = 2;
std::vector<std::string> texts_between(std::string_view text, std::string_view left,
                                       std::string_view right,
                                       const std::function<void()>& between_results = {},
                                       size_t max_results = SIZE_MAX);

}  // namespace velmora
