#include "data/json_parse.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "data/ascii_text.h"
#include "data/code_page.h"
#include "data/json_document.h"
#include "data/json_write.h"

namespace velmora::json_detail {
namespace {

// Strict RFC 8259 parser over UTF-8, with an explicit stack instead of
// recursion.

struct ParseFailure {
    size_t offset = 0;
    const char* message = nullptr;
};

class Parser {
  public:
    explicit Parser(std::string_view text)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

    bool parse(Node& result) {
        struct Frame {
            Node node;
            std::string key;
        };
        std::vector<Frame> stack;
        Node value;
        for (;;) {
            // One value: a scalar, an empty container, or the opening of a
            // container whose first item comes next.
            skip_blanks();
            if (p_ == end_) return fail("unexpected end of text, a value was expected");
            const char c = *p_;
            if (c == '{' || c == '[') {
                ++p_;
                const bool is_object = c == '{';
                skip_blanks();
                if (p_ < end_ && *p_ == (is_object ? '}' : ']')) {
                    ++p_;
                    value = Node(is_object ? Kind::Object : Kind::Array);
                } else {
                    stack.push_back(Frame{Node(is_object ? Kind::Object : Kind::Array), {}});
                    if (is_object && !parse_key(stack.back().key)) return false;
                    continue;
                }
            } else if (c == '"') {
                value = Node(Kind::String);
                if (!parse_string(value.text)) return false;
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                value = Node(Kind::Number);
                if (!parse_number(value.number)) return false;
            } else if (match_word("true")) {
                value = Node(Kind::True);
            } else if (match_word("false")) {
                value = Node(Kind::False);
            } else if (match_word("null")) {
                value = Node(Kind::Null);
            } else {
                return fail("unexpected character, a value was expected");
            }

            // Hand the value to its container; close containers as they end.
            for (;;) {
                if (stack.empty()) {
                    skip_blanks();
                    if (p_ != end_) return fail("unexpected text after the value");
                    result = std::move(value);
                    return true;
                }
                Frame& top = stack.back();
                const bool is_object = top.node.kind == Kind::Object;
                if (is_object) {
                    top.node.members.push_back(Member{std::move(top.key), std::move(value)});
                } else {
                    top.node.items.push_back(std::move(value));
                }
                skip_blanks();
                if (p_ == end_) return fail("unexpected end of text inside a container");
                if (*p_ == ',') {
                    ++p_;
                    if (is_object && !parse_key(top.key)) return false;
                    break;
                }
                if (*p_ != (is_object ? '}' : ']')) {
                    return fail(is_object ? "',' or '}' expected" : "',' or ']' expected");
                }
                ++p_;
                if (is_object) keep_last_duplicate(top.node.members);
                value = std::move(top.node);
                stack.pop_back();
            }
        }
    }

    const ParseFailure& failure() const { return failure_; }

  private:
    bool fail(const char* message) {
        failure_.offset = static_cast<size_t>(p_ - begin_);
        failure_.message = message;
        return false;
    }

    void skip_blanks() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    bool match_word(std::string_view word) {
        if (static_cast<size_t>(end_ - p_) < word.size() ||
            std::memcmp(p_, word.data(), word.size()) != 0)
            return false;
        p_ += word.size();
        return true;
    }

    bool parse_key(std::string& key) {
        skip_blanks();
        if (p_ == end_ || *p_ != '"') return fail("a member name in double quotes was expected");
        key.clear();
        if (!parse_string(key)) return false;
        skip_blanks();
        if (p_ == end_ || *p_ != ':') return fail("':' expected after the member name");
        ++p_;
        return true;
    }

    bool read_hex4(uint32_t& unit) {
        if (end_ - p_ < 4) return fail("four hexadecimal digits expected after \\u");
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hex_digit(p_[i]);
            if (digit < 0) return fail("four hexadecimal digits expected after \\u");
            unit = unit * 16 + static_cast<uint32_t>(digit);
        }
        p_ += 4;
        return true;
    }

    bool parse_string(std::string& out) {
        ++p_;  // opening quote
        for (;;) {
            const char* run = p_;
            while (p_ < end_ && static_cast<unsigned char>(*p_) >= 0x20 && *p_ != '"' &&
                   *p_ != '\\')
                ++p_;
            out.append(run, p_);
            if (p_ == end_) return fail("unterminated string");
            if (*p_ == '"') {
                ++p_;
                return true;
            }
            if (*p_ != '\\') return fail("control character inside a string");
            ++p_;
            if (p_ == end_) return fail("unterminated string");
            const char escape = *p_++;
            switch (escape) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    uint32_t unit = 0;
                    if (!read_hex4(unit)) return false;
                    uint32_t cp = unit;
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        // A pair gives one character; a surrogate standing
                        // alone cannot be held as Unicode text and becomes
                        // U+FFFD.
                        cp = 0xFFFD;
                        if (end_ - p_ >= 2 && p_[0] == '\\' && p_[1] == 'u') {
                            const char* save = p_;
                            p_ += 2;
                            uint32_t low = 0;
                            if (!read_hex4(low)) return false;
                            if (low >= 0xDC00 && low <= 0xDFFF) {
                                cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                            } else {
                                p_ = save;
                            }
                        }
                    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                        cp = 0xFFFD;
                    }
                    append_utf8(out, cp);
                    break;
                }
                default:
                    --p_;
                    return fail("invalid escape in a string");
            }
        }
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    bool parse_number(double& number) {
        const char* start = p_;
        if (*p_ == '-') ++p_;
        if (p_ == end_ || !is_digit(*p_)) return fail("digit expected in a number");
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ < end_ && is_digit(*p_)) ++p_;
        }
        const char* integer_end = p_;
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (p_ == end_ || !is_digit(*p_)) return fail("digit expected after '.'");
            while (p_ < end_ && is_digit(*p_)) ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !is_digit(*p_)) return fail("digit expected in the exponent");
            while (p_ < end_ && is_digit(*p_)) ++p_;
        }
        const auto result = std::from_chars(start, p_, number);
        if (result.ec == std::errc::result_out_of_range) {
            number = out_of_range_value(start, integer_end, p_);
        } else if (result.ec != std::errc() || result.ptr != p_) {
            return fail("invalid number");
        }
        return true;
    }

    // from_chars leaves out-of-range values unset: decide between overflow
    // (Infinity, as a script engine reads it) and underflow (zero) from the
    // position of the first significant digit.
    static double out_of_range_value(const char* start, const char* integer_end, const char* end) {
        const bool negative = *start == '-';
        const char* p = negative ? start + 1 : start;
        long long magnitude = 0;  // decimal exponent of the first significant digit + 1
        if (*p != '0') {
            magnitude = integer_end - p;
        } else if (integer_end < end && *integer_end == '.') {
            const char* q = integer_end + 1;
            long long zeros = 0;
            while (q < end && *q == '0') ++q, ++zeros;
            magnitude = -zeros;
        }
        const char* e = integer_end;
        while (e < end && *e != 'e' && *e != 'E') ++e;
        if (e < end) {
            ++e;
            const bool negative_exponent = *e == '-';
            if (*e == '+' || *e == '-') ++e;
            long long exponent = 0;
            for (; e < end && exponent < 100000000; ++e) exponent = exponent * 10 + (*e - '0');
            magnitude += negative_exponent ? -exponent : exponent;
        }
        const double result = magnitude > 0 ? HUGE_VAL : 0.0;
        return negative ? -result : result;
    }

    // A script engine keeps the first position and the last value of a name
    // that occurs twice.
    static void keep_last_duplicate(std::vector<Member>& members) {
        const size_t n = members.size();
        if (n < 2) return;
        bool duplicate = false;
        if (n <= 16) {
            for (size_t i = 1; i < n && !duplicate; ++i) {
                for (size_t j = 0; j < i; ++j) {
                    if (members[i].name == members[j].name) {
                        duplicate = true;
                        break;
                    }
                }
            }
        } else {
            std::unordered_set<std::string_view> seen;
            seen.reserve(n);
            for (const Member& member : members) {
                if (!seen.insert(member.name).second) {
                    duplicate = true;
                    break;
                }
            }
        }
        if (!duplicate) return;
        std::vector<Member> kept;
        kept.reserve(n);  // no reallocation: the views below point into `kept`
        std::unordered_map<std::string_view, size_t> position;
        for (Member& member : members) {
            auto found = position.find(member.name);
            if (found != position.end()) {
                kept[found->second].value = std::move(member.value);
            } else {
                kept.push_back(std::move(member));
                position.emplace(kept.back().name, kept.size() - 1);
            }
        }
        members.swap(kept);
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    ParseFailure failure_;
};

void fill_error(std::string_view utf8, const ParseFailure& failure, JsonParseError& error) {
    error.syntax_valid = false;
    error.number = 1;
    error.source = "JsonDocument";
    error.description = failure.message ? failure.message : "invalid text";
    error.help_file.clear();
    error.help_context = 0;
    const size_t offset = std::min(failure.offset, utf8.size());
    const size_t line_start = utf8.rfind('\n', offset == 0 ? 0 : offset - 1);
    const size_t from = (line_start == std::string_view::npos || offset == 0) ? 0 : line_start + 1;
    error.line = 1;
    for (size_t i = 0; i < from; ++i) error.line += utf8[i] == '\n';
    error.column = 1;
    for (size_t i = from; i < offset; ++i) {
        error.column += (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80;
    }
    const size_t line_end = utf8.find_first_of("\r\n", offset);
    error.text = gbk_text_of_utf8(utf8.substr(
        offset, line_end == std::string_view::npos ? std::string_view::npos : line_end - offset));
}

}  // namespace

// Parses GBK program text into `result`.
bool parse_program_text(std::string_view text, Node& result, JsonParseError* error) {
    if (error) *error = JsonParseError{};
    std::string converted;
    std::string_view utf8 = text;
    ParseFailure failure;
    bool ok = false;
    // A zero byte is never part of JSON; cutting the text there would accept a
    // value with garbage after it.
    if (text.find('\0') != std::string_view::npos) {
        failure = {text.find('\0'), "zero byte in the text"};
        utf8 = {};
        if (is_ascii(text.substr(0, failure.offset))) utf8 = text.substr(0, failure.offset);
    } else if (!is_ascii(text)) {
        if (!utf8_of_gbk(text, converted)) {
            failure = {0, "the text could not be converted from GBK"};
        }
        utf8 = converted;
    }
    if (!failure.message) {
        Parser parser(utf8);
        ok = parser.parse(result);
        if (!ok) failure = parser.failure();
    }
    if (error) {
        if (ok) {
            error->syntax_valid = true;
        } else {
            fill_error(utf8, failure, *error);
        }
    }
    return ok;
}

}  // namespace velmora::json_detail
