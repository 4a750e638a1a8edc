#include "data/regex_matcher.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <memory>

#include "data/code_page.h"
#include "data/program_text.h"

namespace velmora {
namespace {

// Bounds on one search, so that a pattern with catastrophic backtracking gives
// up instead of hanging the caller; hitting them counts as "no further match".
constexpr uint32_t kMatchLimit = 10'000'000;
constexpr uint32_t kDepthLimit = 1'000'000;
constexpr PCRE2_SIZE kHeapLimitKiB = 64 * 1024;

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct CompileContextDeleter {
    void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};
struct MatchContextDeleter {
    void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// The subject in UTF-8 with, for every UTF-8 byte offset (and the end), the
// byte offset in the GBK text it came from.
struct Utf8Subject {
    std::string utf8;
    std::vector<size_t> gbk_offsets;
};

void append_utf8(std::string& out, char16_t unit) {
    // Code page 936 only yields BMP characters; a surrogate cannot come out of
    // it, but would be written as U+FFFD rather than as invalid UTF-8.
    char32_t cp = (unit >= 0xD800 && unit <= 0xDFFF) ? 0xFFFD : unit;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool to_utf8_with_offsets(const std::string& gbk, Utf8Subject& subject) {
    if (gbk.size() >= INT32_MAX / 2) return false;
    subject.utf8.clear();
    subject.gbk_offsets.clear();
    if (!gbk.empty()) {
        std::u16string units;
        std::vector<int32_t> offsets;
        if (!gbk_units_with_offsets(gbk, units, offsets)) return false;
        const size_t count = units.size();
        subject.utf8.reserve(count * 3);
        subject.gbk_offsets.reserve(count * 3 + 1);
        size_t last = 0;
        for (size_t i = 0; i < count; ++i) {
            // An unknown source offset belongs to the character before it.
            if (offsets[i] >= 0) last = static_cast<size_t>(offsets[i]);
            const size_t before = subject.utf8.size();
            append_utf8(subject.utf8, units[i]);
            subject.gbk_offsets.insert(subject.gbk_offsets.end(), subject.utf8.size() - before,
                                       last);
        }
    }
    subject.gbk_offsets.push_back(gbk.size());
    return true;
}

size_t utf8_char_length(const std::string& utf8, size_t offset) {
    size_t next = offset + 1;
    while (next < utf8.size() && (static_cast<unsigned char>(utf8[next]) & 0xC0) == 0x80) ++next;
    return next - offset;
}

}  // namespace

bool RegexMatcher::execute(std::string_view pattern, std::string_view subject, bool case_sensitive,
                           bool multi_line, bool global, bool placeholder) {
    compiled_ = false;
    matches_.clear();
    pattern_ = text_from_bytes(pattern);
    if (placeholder) pattern_ = replace_text(pattern_, VELMORA_GBK("#引号"), "\"");
    subject_ = text_from_bytes(subject);

    const std::string pattern_utf8 = utf8_from_gbk(pattern_);
    if (pattern_utf8.empty() && !pattern_.empty()) return false;

    std::unique_ptr<pcre2_compile_context, CompileContextDeleter> compile_context(
        pcre2_compile_context_create(nullptr));
    std::unique_ptr<pcre2_match_context, MatchContextDeleter> match_context(
        pcre2_match_context_create(nullptr));
    if (!compile_context || !match_context) return false;
    // "." stops at CR and LF, and "^"/"$" see both as line breaks.
    pcre2_set_newline(compile_context.get(), PCRE2_NEWLINE_ANYCRLF);
    pcre2_set_match_limit(match_context.get(), kMatchLimit);
    pcre2_set_depth_limit(match_context.get(), kDepthLimit);
    pcre2_set_heap_limit(match_context.get(), kHeapLimitKiB);

    // UTF without UCP keeps \w, \d, \s and \b ASCII as the dialect has them;
    // the other options bring \uXXXX, "[]", unset back references and an
    // end-only "$" in line with it. \C could split a character, so it is out.
    uint32_t options = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS |
                       PCRE2_MATCH_UNSET_BACKREF | PCRE2_NEVER_BACKSLASH_C;
    if (!case_sensitive) options |= PCRE2_CASELESS;
    options |= multi_line ? PCRE2_MULTILINE : PCRE2_DOLLAR_ENDONLY;

    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    std::unique_ptr<pcre2_code, CodeDeleter> code(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_utf8.data()), pattern_utf8.size(),
                      options, &error_code, &error_offset, compile_context.get()));
    if (!code) return false;
    uint32_t group_count = 0;
    pcre2_pattern_info(code.get(), PCRE2_INFO_CAPTURECOUNT, &group_count);
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> match_data(
        pcre2_match_data_create_from_pattern(code.get(), nullptr));
    Utf8Subject utf8;
    if (!match_data || !to_utf8_with_offsets(subject_, utf8)) return false;

    const auto* text = reinterpret_cast<PCRE2_SPTR>(utf8.utf8.data());
    const std::vector<size_t>& map = utf8.gbk_offsets;
    size_t start = 0;
    uint32_t match_options = 0;
    while (start <= utf8.utf8.size()) {
        const int rc = pcre2_match(code.get(), text, utf8.utf8.size(), start, match_options,
                                   match_data.get(), match_context.get());
        match_options = PCRE2_NO_UTF_CHECK;  // checked once is enough
        if (rc < 0) break;                   // no further match, or a limit was reached
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match_data.get());
        if (ovector[1] < ovector[0] || ovector[0] < start) break;
        Match match;
        match.offset = map[ovector[0]];
        match.length = map[ovector[1]] - match.offset;
        for (uint32_t g = 1; g <= group_count; ++g) {
            const PCRE2_SIZE begin = ovector[2 * g];
            const PCRE2_SIZE end = ovector[2 * g + 1];
            if (begin == PCRE2_UNSET || end < begin) {
                match.groups.emplace_back(std::string::npos, 0);
            } else {
                match.groups.emplace_back(map[begin], map[end] - map[begin]);
            }
        }
        matches_.push_back(std::move(match));
        if (!global) break;
        if (ovector[1] > ovector[0]) {
            start = ovector[1];
        } else if (ovector[1] < utf8.utf8.size()) {
            // An empty match moves the search on by one character.
            start = ovector[1] + utf8_char_length(utf8.utf8, ovector[1]);
        } else {
            break;
        }
    }
    compiled_ = true;
    return true;
}

std::string RegexMatcher::replace(std::string_view replacement) const {
    if (!compiled_) return {};
    const std::string with = text_from_bytes(replacement);
    std::string result;
    size_t copied = 0;
    for (const Match& match : matches_) {
        result.append(subject_, copied, match.offset - copied);
        for (size_t i = 0; i < with.size();) {
            const size_t length = gbk_char_length(with, i);
            if (with[i] == '$' && i + 1 < with.size()) {
                const char next = with[i + 1];
                if (next == '$') {
                    result += '$';
                    i += 2;
                    continue;
                }
                if (next == '&') {
                    result.append(subject_, match.offset, match.length);
                    i += 2;
                    continue;
                }
                const size_t group = next >= '1' && next <= '9' ? size_t(next - '0') : 0;
                if (group >= 1 && group <= match.groups.size()) {
                    const auto& [offset, size] = match.groups[group - 1];
                    if (offset != std::string::npos) result.append(subject_, offset, size);
                    i += 2;
                    continue;
                }
            }
            result.append(with, i, length);
            i += length;
        }
        copied = match.offset + match.length;
    }
    result.append(subject_, copied, std::string::npos);
    return result;
}

std::string RegexMatcher::match_text(int match) const {
    if (match < 1 || match > match_count()) return {};
    const Match& found = matches_[static_cast<size_t>(match - 1)];
    return subject_.substr(found.offset, found.length);
}

std::string RegexMatcher::submatch(int match, int group) const {
    if (match < 1 || match > match_count() || group < 1) return {};
    const Match& found = matches_[static_cast<size_t>(match - 1)];
    if (static_cast<size_t>(group) > found.groups.size()) return {};
    const auto& [offset, length] = found.groups[static_cast<size_t>(group - 1)];
    if (offset == std::string::npos) return {};
    return subject_.substr(offset, length);
}

// The groups as the first match reports them: none when nothing matched.
int RegexMatcher::submatch_count() const {
    return matches_.empty() ? 0 : static_cast<int>(matches_.front().groups.size());
}

}  // namespace velmora
