// Program text: GBK (code page 936) bytes in std::string, ending at the first
// zero byte. Positions are 1-based byte positions; -1 means "not found".
// Every search steps over double-byte characters, so a needle never matches
// across a character boundary.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// True for a byte that opens a GBK double-byte character.
constexpr bool is_gbk_lead_byte(unsigned char byte) {
    return byte >= 0x81 && byte <= 0xFE;
}

// Length in bytes of the character starting at `offset` (0-based): 1 or 2.
// A lead byte at the very end counts as a single byte.
size_t gbk_char_length(std::string_view text, size_t offset);

// The text up to (not including) its first zero byte.
std::string text_from_bytes(std::string_view bytes);

// First occurrence of `needle` that starts on a character boundary at or after
// the 1-based position `start` (values below 1 mean 1). ASCII letters compare
// without case when `ignore_case` holds. -1 when absent or when needle is empty.
int find_text(std::string_view text, std::string_view needle, int start = 1,
              bool ignore_case = false);

// find_text for many searches of one needle in one text with rising start
// positions: each resumes the walk over characters where the previous one
// stopped, so a scan through the whole text is linear however many searches
// it takes. A start below the previous one walks from the beginning again.
class TextSearcher {
  public:
    TextSearcher(std::string_view text, std::string_view needle, bool ignore_case = false);
    int find(int start);

  private:
    std::string_view text_;
    std::string_view needle_;
    bool ignore_case_;
    size_t boundary_ = 0;  // a character boundary at or before the last start
    size_t last_from_ = 0;
    size_t last_found_ = 0;  // text size when the last search found nothing
    bool searched_ = false;
};

// Last occurrence of `needle` starting on a character boundary that lies
// completely within the first `limit` bytes (limit < 0 or beyond the length
// means the whole text). -1 when absent.
int find_text_last(std::string_view text, std::string_view needle, int limit = -1,
                   bool ignore_case = false);

// Split at `separator`: empty pieces between separators (and before a leading
// one) are kept, the empty piece after a trailing separator is not produced,
// the empty text gives no pieces.
std::vector<std::string> split_text(std::string_view text, std::string_view separator);

std::string join_texts(const std::vector<std::string>& pieces, std::string_view separator);

// Every occurrence of `from` (at character boundaries) replaced by `to`.
std::string replace_text(std::string_view text, std::string_view from, std::string_view to,
                         bool ignore_case = false);

// Removes leading and trailing half-width spaces and full-width spaces (A1 A1).
std::string trim_blanks(std::string_view text);

// ASCII-only case mapping of the first character, leaving double-byte
// characters alone.
std::string upper_first_char(std::string_view text);

// The leading decimal integer of a text ("45abc" -> 45, "abc" -> 0), with an
// optional sign, clamped to the int range.
int leading_integer(std::string_view text);

// Conversions between UTF-8 and program text through code page 936. Used for
// the UTF-8 literals of our own source files; characters GBK cannot hold come
// out as "?".
std::string gbk_from_utf8(std::string_view utf8);
std::string utf8_from_gbk(std::string_view gbk);

}  // namespace velmora

// A program-text literal written in UTF-8 in the source, converted once.
#define VELMORA_GBK(utf8_literal)                                                    \
    ([]() -> const std::string& {                                                    \
        static const std::string converted = ::velmora::gbk_from_utf8(utf8_literal); \
        return converted;                                                            \
    }())
