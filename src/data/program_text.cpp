/*
 * Text helpers for GBK program text: search, split, replace, trim and integer reading. Each scan
 * steps by gbk_char_length, so a match begins only at a character start and never on a trailing
 * byte. Search results are 1-based byte positions, with -1 for none. TextSearcher remembers its
 * last search, so repeated forward searches over the same text skip rescanning. Case-insensitive
 * matching compares bytes through lower_ascii.
 */
#include "data/program_text.h"

#include <algorithm>
#include <climits>

#include "data/ascii_text.h"
#include "data/code_page.h"

namespace velmora {
namespace {

bool matches_at(std::string_view text, size_t offset, std::string_view needle, bool ignore_case) {
    if (offset + needle.size() > text.size()) return false;
    if (!ignore_case) return text.compare(offset, needle.size(), needle) == 0;
    for (size_t i = 0; i < needle.size(); ++i) {
        if (lower_ascii(text[offset + i]) != lower_ascii(needle[i])) return false;
    }
    return true;
}

}  // namespace

// A lead byte in the last position counts as one byte, so no scan steps past the end.
size_t gbk_char_length(std::string_view text, size_t offset) {
    if (offset + 1 < text.size() && is_gbk_lead_byte(static_cast<unsigned char>(text[offset])))
        return 2;
    return 1;
}

std::string text_from_bytes(std::string_view bytes) {
    return std::string(bytes.substr(0, bytes.find('\0')));
}

int find_text(std::string_view text, std::string_view needle, int start, bool ignore_case) {
    return TextSearcher(text, needle, ignore_case).find(start);
}

TextSearcher::TextSearcher(std::string_view text, std::string_view needle, bool ignore_case)
    : text_(text), needle_(needle), ignore_case_(ignore_case) {}

int TextSearcher::find(int start) {
    // Results are ints, so a longer text gives -1, as does an empty needle. `start` is 1-based,
    // and anything up to 1 searches from the beginning.
    if (needle_.empty() || text_.size() > INT_MAX) return -1;
    const size_t first = start > 1 ? static_cast<size_t>(start - 1) : 0;
    // The first occurrence at or after `first` is the one found last time
    // when `first` lies between that search's start and its result.
    if (searched_ && first >= last_from_ && first <= last_found_) {
        return last_found_ < text_.size() ? static_cast<int>(last_found_) + 1 : -1;
    }
    // Example: a search from 1 found offset 9 and returned 10; a later start of 5 gives first 4,
    // inside 0 to 9, and returns 10 without scanning. boundary_ is a character start reached
    // earlier and is reused when at or before first. The walk may step past first when first falls
    // inside a double-byte character.
    if (first < boundary_) boundary_ = 0;
    size_t i = boundary_;
    while (i < first && i < text_.size()) i += gbk_char_length(text_, i);
    boundary_ = i;
    for (; i < text_.size(); i += gbk_char_length(text_, i)) {
        if (matches_at(text_, i, needle_, ignore_case_)) break;
    }
    searched_ = true;
    last_from_ = first;
    last_found_ = std::min(i, text_.size());
    return last_found_ < text_.size() ? static_cast<int>(last_found_) + 1 : -1;
}

int find_text_last(std::string_view text, std::string_view needle, int limit, bool ignore_case) {
    if (needle.empty() || text.size() > INT_MAX) return -1;
    // A negative limit, or one past the text, means the whole text. A match must end by `end`, and
    // the last one found is kept.
    const size_t end =
        (limit < 0 || static_cast<size_t>(limit) > text.size()) ? text.size() : size_t(limit);
    int found = -1;
    for (size_t i = 0; i + needle.size() <= end; i += gbk_char_length(text, i)) {
        if (matches_at(text, i, needle, ignore_case)) found = static_cast<int>(i) + 1;
    }
    return found;
}

// Empty text gives no pieces, and an empty separator gives the whole text. A leading separator
// gives an empty first piece, but a trailing one gives none: "a,,b," gives a, an empty piece, b.
std::vector<std::string> split_text(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    if (text.empty()) return pieces;
    if (separator.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    size_t piece_start = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (matches_at(text, i, separator, false)) {
            pieces.emplace_back(text.substr(piece_start, i - piece_start));
            i += separator.size();
            piece_start = i;
        } else {
            i += gbk_char_length(text, i);
        }
    }
    if (piece_start < text.size()) pieces.emplace_back(text.substr(piece_start));
    return pieces;
}

std::string join_texts(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string joined;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) joined += separator;
        joined += pieces[i];
    }
    return joined;
}

// Replaces non-overlapping matches from left to right, resuming just after each match.
std::string replace_text(std::string_view text, std::string_view from, std::string_view to,
                         bool ignore_case) {
    if (from.empty()) return std::string(text);
    std::string result;
    result.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (matches_at(text, i, from, ignore_case)) {
            result += to;
            i += from.size();
        } else {
            const size_t length = gbk_char_length(text, i);
            result.append(text.substr(i, length));
            i += length;
        }
    }
    return result;
}

std::string trim_blanks(std::string_view text) {
    static constexpr std::string_view kFullWidthSpace = "\xA1\xA1";
    size_t begin = 0;
    size_t end = text.size();
    for (;;) {
        if (begin < end && text[begin] == ' ') {
            ++begin;
        } else if (end - begin >= 2 && text.substr(begin, 2) == kFullWidthSpace) {
            begin += 2;
        } else {
            break;
        }
    }
    // Trailing blanks: only strip a full-width space that really is a
    // character of its own, so find the boundaries from the front.
    std::vector<size_t> starts;
    // The substr keeps gbk_char_length from pairing the last byte before end with a byte beyond
    // it.
    for (size_t i = begin; i < end; i += gbk_char_length(text.substr(0, end), i))
        starts.push_back(i);
    while (!starts.empty()) {
        const size_t last = starts.back();
        const std::string_view ch = text.substr(last, end - last);
        if (ch == " " || ch == kFullWidthSpace) {
            end = last;
            starts.pop_back();
        } else {
            break;
        }
    }
    return std::string(text.substr(begin, end - begin));
}

std::string upper_first_char(std::string_view text) {
    std::string result(text);
    if (!result.empty() && result[0] >= 'a' && result[0] <= 'z') result[0] = char(result[0] - 32);
    return result;
}

// Skips spaces and tabs, reads one optional sign and then digits, and ignores whatever follows. No
// digits give 0. The magnitude stops at INT_MAX plus one, so "-2147483648" gives INT_MIN exactly,
// and larger values clamp.
int leading_integer(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX) {
            value = static_cast<long long>(INT_MAX) + 1;
            break;
        }
    }
    value = negative ? -value : value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// Both cut at the first zero byte without copying the whole text first.
std::string gbk_from_utf8(std::string_view utf8) {
    std::string gbk;
    if (!gbk_of_utf8(utf8, gbk)) return {};
    // The zero byte is sought in the converted text; min keeps npos from growing the string.
    gbk.resize(std::min(gbk.size(), gbk.find('\0')));
    return gbk;
}

std::string utf8_from_gbk(std::string_view gbk) {
    std::string utf8;
    // Here the zero byte is cut before conversion.
    utf8_of_gbk(gbk.substr(0, gbk.find('\0')), utf8);
    return utf8;
}

}  // namespace velmora
