/*
 * Cuts pieces of program text out by the markers around them, using the character-boundary
 * searches of program_text. Each function refuses texts of INT_MAX bytes or more, so that every
 * 1-based position fits in an int. A found position p becomes the 0-based offset p - 1 before
 * slicing. texts_between keeps one TextSearcher per marker and only ever raises their start
 * positions, so the whole scan walks the text once.
 */
#include "data/text_extract.h"

#include <climits>

#include "data/program_text.h"

namespace velmora {
namespace {

// A marker without "#引号" comes back unchanged.
std::string with_quotes(std::string_view marker) {
    return replace_text(marker, VELMORA_GBK("#引号"), "\"");
}

// Last occurrence lying within the first `length - cut` bytes; nothing when
// that leaves no bytes (find_text_last would read a negative limit as
// "whole text").
int find_last_before_cut(std::string_view text, std::string_view separator, long long cut,
                         bool ignore_case) {
    // Example: a 10-byte text with cut 3 gives limit 7, so only occurrences ending by byte 7
    // count; cut 12 gives -2 and returns -1 at once.
    const long long limit = static_cast<long long>(text.size()) - cut;
    if (limit < 0) return -1;
    return find_text_last(text, separator, static_cast<int>(limit), ignore_case);
}

}  // namespace

std::string text_between(std::string_view text, std::string_view left, std::string_view right,
                         int start, bool ignore_case) {
    if (text.size() >= INT_MAX) return {};
    const std::string open = with_quotes(left);
    const std::string close = with_quotes(right);
    const int found = find_text(text, open, start, ignore_case);
    if (found < 0) return {};
    // `from` is the 0-based offset just past the left marker, which is 1-based position from + 1,
    // so the right marker is looked for only after the left one ends. Example: found 3 with a
    // 2-byte marker gives from 4 and a search from position 5.
    const size_t from = static_cast<size_t>(found - 1) + open.size();
    const int end = find_text(text, close, static_cast<int>(from) + 1, ignore_case);
    if (end < 0) return {};
    // end - 1 is the right marker's 0-based offset, so the result is the gap between the markers,
    // empty when they touch.
    return std::string(text.substr(from, static_cast<size_t>(end - 1) - from));
}

std::string text_left_of(std::string_view text, std::string_view separator, int start,
                         bool ignore_case) {
    if (text.size() >= INT_MAX) return {};
    int found;
    if (start >= 0) {
        // A start of 0 is read by find_text as 1.
        found = find_text(text, separator, start, ignore_case);
    } else {
        // -1 means the whole text; -n for n >= 2 leaves out the last n bytes.
        const long long cut = start == -1 ? 0 : -static_cast<long long>(start);
        found = find_last_before_cut(text, separator, cut, ignore_case);
    }
    if (found < 0) return {};
    // found - 1 bytes precede the separator; a separator at position 1 gives an empty text, just
    // as a missing one does.
    return std::string(text.substr(0, static_cast<size_t>(found - 1)));
}

std::string text_right_of(std::string_view text, std::string_view separator, int start,
                          bool ignore_case) {
    if (text.size() >= INT_MAX) return {};
    int found;
    if (start >= 0) {
        // Here start is the number of bytes cut from the end; 0 cuts nothing.
        found = find_last_before_cut(text, separator, start, ignore_case);
    } else {
        const long long from = -static_cast<long long>(start);
        // Only start == INT_MIN negates beyond the int range.
        if (from > INT_MAX) return {};
        found = find_text(text, separator, static_cast<int>(from), ignore_case);
    }
    if (found < 0) return {};
    // Everything after the end of the separator, empty when it ends the text.
    return std::string(text.substr(static_cast<size_t>(found - 1) + separator.size()));
}

std::vector<std::string> texts_between(std::string_view text, std::string_view left,
                                       std::string_view right,
                                       const std::function<void()>& between_results,
                                       size_t max_results) {
    std::vector<std::string> results;
    if (text.size() >= INT_MAX) return results;
    // Overlapping markers make every result run to the same far right marker;
    // the budget keeps such a page from producing the square of its size.
    const size_t budget = kTextsBetweenBudgetFactor * text.size();
    size_t produced = 0;
    TextSearcher lefts(text, left);
    TextSearcher rights(text, right);
    int position = 1;
    // `position` is 1-based and just past the last left marker; it starts both the right search
    // and the next left search, so a left marker lying before the current right one is still
    // found.
    while (results.size() < max_results) {
        const int found = lefts.find(position);
        if (found < 0) break;
        position = found + static_cast<int>(left.size());
        const int end = rights.find(position);
        if (end < 0) break;
        const size_t length = static_cast<size_t>(end - position);
        // produced never exceeds budget, so the subtraction cannot wrap.
        if (length > budget - produced) break;
        produced += length;
        results.emplace_back(text.substr(static_cast<size_t>(position - 1), length));
        if (between_results) {
            for (int i = 0; i < 3; ++i) between_results();
        }
    }
    return results;
}

}  // namespace velmora
