/*
 * Turns GBK program text into a Tree, or into a failure report giving the line, the column and the
 * offending text. The text is converted to UTF-8 unless it is pure ASCII. Parser then reads it
 * twice: a counting pass checks the grammar and records each non-empty container's child count and
 * the string bytes, and a building pass writes every node straight into storage of exactly that
 * size. Both passes meet containers in the same order, which lets the second read the first's
 * counts in sequence. When an object closes, its duplicate member names are merged, and short
 * member names are stored only once.
 */
#include "data/json_parse.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "data/ascii_text.h"
#include "data/code_page.h"
#include "data/json_document.h"
#include "data/json_write.h"

namespace velmora::json_detail {
namespace {

// A byte offset into the UTF-8 text being parsed, plus a fixed message; a null message means
// nothing has failed yet, which parse_program_text tests.
struct ParseFailure {
    size_t offset = 0;
    const char* message = nullptr;
};

// What the counting pass writes strings into: nothing.
struct NoText {
    // Lets parse_string run unchanged in the counting pass, which only checks the grammar and
    // measures raw lengths.
    void append(const char*, const char*) {}
    NoText& operator+=(char) { return *this; }
};

void append_code_point(std::string& out, uint32_t cp) {
    append_utf8(out, cp);
}
void append_code_point(NoText&, uint32_t) {}

// Member names this short are stored once per document, up to this many.
constexpr size_t kInternedNameLength = 64;
constexpr size_t kInternedNames = 4096;

// Strict RFC 8259 parser over UTF-8, with an explicit stack instead of
// recursion, in two passes over the text. The first checks it and counts
// every container's children and the bytes of its strings; the second builds
// the tree into storage of exactly that size, so the tree costs a few bytes
// per value and parsing needs no growing buffers.
class Parser {
  public:
    explicit Parser(std::string_view text)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

    // `result` is assigned only when both passes succeed. Slot 0 holds the root and all child
    // slots follow it. The strings are reserved in full, so appending never reallocates them and
    // the views held in names_ stay valid.
    bool parse(Tree& result) {
        if (!run<false>(nullptr)) return false;
        pack_counts();  // before the tree takes its share
        Tree tree;
        tree.nodes.assign(size_t{1} + total_slots_, Node());
        tree.strings.reserve(string_bytes_);
        if (!run<true>(&tree)) return false;
        result = std::move(tree);
        return true;
    }

    const ParseFailure& failure() const { return failure_; }

  private:
    struct Frame {
        NodeId container;     // building: the container's id
        uint32_t next;        // building: children read so far
        uint32_t count_slot;  // counting: the container's entry in wide_counts_
        bool is_object;
    };

    // The children of every non-empty container in the order the containers
    // open. The first pass counts them in 32-bit numbers; before the tree is
    // made they are packed as LEB128 numbers, one byte for most containers.
    void pack_counts() {
        // Each byte carries seven bits, low bits first, with 0x80 set while more bytes follow: 300
        // becomes 0xAC 0x02, and a count below 128 takes one byte.
        counts_.reserve(wide_counts_.size());
        for (uint32_t v : wide_counts_) {
            while (v >= 0x80) {
                counts_.push_back(static_cast<uint8_t>(v | 0x80));
                v >>= 7;
            }
            counts_.push_back(static_cast<uint8_t>(v));
        }
        // Assigning an empty vector frees the memory, which clear() would keep.
        wide_counts_ = std::vector<uint32_t>();
        counts_.shrink_to_fit();
    }

    // Reads one number written by pack_counts and moves `at` past it. The building pass calls it
    // once per non-empty container, in the order the counting pass recorded them.
    uint32_t next_count(size_t& at) const {
        uint32_t value = 0;
        for (int shift = 0; at < counts_.size(); shift += 7) {
            const uint8_t byte = counts_[at++];
            value |= static_cast<uint32_t>(byte & 0x7F) << shift;
            if (byte < 0x80) break;
        }
        return value;
    }

    // One pass over the text, depth-first, with `stack` holding the open non-empty containers.
    // When building, `slot` is the node the next value goes to and `next_free` is the first slot
    // not yet given out, starting at 1 after the root. When counting, `slot` stays 0 and no node
    // is written.
    template <bool kBuild>
    bool run(Tree* tree) {
        p_ = begin_;
        std::vector<Frame> stack;
        size_t next_count_at = 0;
        NodeId next_free = 1;
        NodeId slot = 0;  // building: where the value being read goes
        for (;;) {
            // One value: a scalar, an empty container, or the opening of a
            // container whose first child comes next.
            skip_blanks();
            if (p_ == end_) return fail("unexpected end of text, a value was expected");
            const char c = *p_;
            Node value;
            if (c == '{' || c == '[') {
                // Empty containers count too: the limit is on the nesting
                // of the text, not on the frames kept here.
                if (stack.size() >= kJsonMaxDepth) return fail("nesting too deep");
                ++p_;
                const bool is_object = c == '{';
                const Kind kind = is_object ? Kind::Object : Kind::Array;
                skip_blanks();
                // An empty container is a finished value: it takes no frame, no count and no
                // slots, in both passes alike.
                if (p_ < end_ && *p_ == (is_object ? '}' : ']')) {
                    ++p_;
                    value = Node::make(kind);
                } else {
                    Frame frame{slot, 0, 0, is_object};
                    if constexpr (kBuild) {
                        // The children take the next `count` slots, or 2 * `count` for an object.
                        // For an object, `slot` becomes the first value slot and the first name
                        // goes just before it. Example: 3 members opened with next_free 5 take
                        // slots 5..10, with the first name at 5 and its value at 6.
                        const uint32_t count = next_count(next_count_at);
                        tree->nodes[slot] = Node::make(kind, count, next_free);
                        next_free += is_object ? 2 * count : count;
                        slot = tree->nodes[slot].a + (is_object ? 1 : 0);
                    } else {
                        // Counts are recorded in the order the containers open; each entry grows
                        // as the children end.
                        frame.count_slot = static_cast<uint32_t>(wide_counts_.size());
                        wide_counts_.push_back(0);
                    }
                    stack.push_back(frame);
                    // The first name follows the opening brace at once; in the counting pass the
                    // name slot is never written.
                    if (is_object && !parse_key<kBuild>(tree, slot - 1)) return false;
                    continue;
                }
            } else if (c == '"') {
                if (!read_string<kBuild>(tree, value, false)) return false;
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                double number = 0;
                // The counting pass passes no target, so it checks the grammar only and does no
                // conversion.
                if (!parse_number(kBuild ? &number : nullptr)) return false;
                value = Node::of_number(number);
            } else if (match_word("true")) {
                value = Node::make(Kind::True);
            } else if (match_word("false")) {
                value = Node::make(Kind::False);
            } else if (match_word("null")) {
                value = Node::make(Kind::Null);
            } else {
                // A trailing comma, as in [1,], also fails here, because a ] stands where a value
                // must.
                return fail("unexpected character, a value was expected");
            }
            if constexpr (kBuild) tree->nodes[slot] = value;

            // Hand the value to its container; close containers as they end.
            for (;;) {
                if (stack.empty()) {
                    skip_blanks();
                    if (p_ != end_) return fail("unexpected text after the value");
                    return true;
                }
                Frame& top = stack.back();
                if constexpr (kBuild) {
                    ++top.next;
                } else {
                    // A child has ended. The count must fit the 29-bit size field of Node, and an
                    // object member takes two slots, its name and its value.
                    if (++wide_counts_[top.count_slot] > kMaxSize)
                        return fail("too many values in one container");
                    total_slots_ += top.is_object ? 2 : 1;
                }
                skip_blanks();
                if (p_ == end_) return fail("unexpected end of text inside a container");
                // After a comma, `slot` becomes the next child's slot, which for an object is the
                // value slot, with the name one before it. Example: children starting at 20, after
                // two members, give `slot` 25 and the third name at 24.
                if (*p_ == ',') {
                    ++p_;
                    if constexpr (kBuild) {
                        const NodeId first = tree->nodes[top.container].a;
                        slot = top.is_object ? first + 2 * top.next + 1 : first + top.next;
                    }
                    if (top.is_object && !parse_key<kBuild>(tree, slot - 1)) return false;
                    break;
                }
                if (*p_ != (top.is_object ? '}' : ']')) {
                    return fail(top.is_object ? "',' or '}' expected" : "',' or ']' expected");
                }
                ++p_;
                // Closing an object merges its duplicate names and indexes it. The popped
                // container then counts as the ended child of the frame below, which the next
                // round of this loop advances.
                if constexpr (kBuild) {
                    if (top.is_object) finish_object(*tree, top.container);
                }
                stack.pop_back();
            }
        }
    }

    template <bool kBuild>
    bool parse_key(Tree* tree, NodeId name_slot) {
        skip_blanks();
        if (p_ == end_ || *p_ != '"') return fail("a member name in double quotes was expected");
        Node name;
        if (!read_string<kBuild>(tree, name, true)) return false;
        if constexpr (kBuild) tree->nodes[name_slot] = name;
        skip_blanks();
        if (p_ == end_ || *p_ != ':') return fail("':' expected after the member name");
        ++p_;
        return true;
    }

    // Counting: checks the string and adds its raw length, which is never
    // less than its decoded length. Building: decodes it into the tree's
    // strings, which were reserved in full, so the views of interned names
    // stay valid.
    template <bool kBuild>
    bool read_string(Tree* tree, Node& node, bool is_name) {
        const char* start = p_;
        if constexpr (!kBuild) {
            NoText sink;
            if (!parse_string(sink)) return false;
            const auto raw = static_cast<size_t>(p_ - start);
            // `raw` includes both quotes. When the string is too long, the offset moves back so
            // the error points at the opening quote.
            if (raw - 2 > kMaxSize) {
                p_ = start;
                return fail("string too long");
            }
            string_bytes_ += raw - 2;
            return true;
        } else {
            std::string& strings = tree->strings;
            const size_t offset = strings.size();
            if (!parse_string(strings)) return false;
            const auto length = static_cast<uint32_t>(strings.size() - offset);
            node = Node::make(Kind::String, length, static_cast<uint32_t>(offset));
            // A short name already seen points at its first copy, and the bytes just appended are
            // cut off again. Earlier copies all lie before `offset`, so the views in names_ stay
            // intact. Once kInternedNames distinct names are held, new ones are stored each time
            // they occur.
            if (is_name && length <= kInternedNameLength) {
                const std::string_view text(strings.data() + offset, length);
                const auto found = names_.find(text);
                if (found != names_.end()) {
                    strings.resize(offset);
                    node.a = found->second;
                } else if (names_.size() < kInternedNames) {
                    names_.emplace(text, static_cast<uint32_t>(offset));
                }
            }
            return true;
        }
    }

    // A script engine keeps the first position and the last value of a name
    // that occurs twice. Large objects also get their name index here.
    static void finish_object(Tree& tree, NodeId object) {
        // Example: {"a":1,"b":2,"a":3} becomes {"a":3,"b":2}. The earliest member takes the last
        // value and the later ones are dropped; the kept pairs then move to the front of the block
        // and the node gets the smaller size.
        Node node = tree.nodes[object];
        const uint32_t n = node.size();
        const NodeId first = node.a;
        const auto name = [&](uint32_t i) { return tree.text(tree.nodes[first + 2 * i]); };
        std::vector<bool> dropped;
        // A stable sort keeps each run of equal names in document order, so order[g] is the first
        // member of the run and order[end - 1] the last.
        if (n >= kIndexedMembers) {
            std::vector<uint32_t> order(n);
            for (uint32_t i = 0; i < n; ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(),
                             [&](uint32_t x, uint32_t y) { return name(x) < name(y); });
            for (uint32_t g = 0; g < n;) {
                uint32_t end = g + 1;
                while (end < n && name(order[end]) == name(order[g])) ++end;
                if (end - g > 1) {
                    if (dropped.empty()) dropped.assign(n, false);
                    tree.nodes[first + 2 * order[g] + 1] =
                        tree.nodes[first + 2 * order[end - 1] + 1];
                    for (uint32_t k = g + 1; k < end; ++k) dropped[order[k]] = true;
                }
                g = end;
            }
        } else {
            // Each member is compared with the earlier members still kept. Because members are
            // taken in order, the first holder of a name ends up with the latest value.
            for (uint32_t i = 1; i < n; ++i) {
                for (uint32_t j = 0; j < i; ++j) {
                    if ((dropped.empty() || !dropped[j]) && name(i) == name(j)) {
                        if (dropped.empty()) dropped.assign(n, false);
                        tree.nodes[first + 2 * j + 1] = tree.nodes[first + 2 * i + 1];
                        dropped[i] = true;
                        break;
                    }
                }
            }
        }
        if (!dropped.empty()) {
            uint32_t kept = 0;
            for (uint32_t i = 0; i < n; ++i) {
                if (dropped[i]) continue;
                tree.nodes[first + 2 * kept] = tree.nodes[first + 2 * i];
                tree.nodes[first + 2 * kept + 1] = tree.nodes[first + 2 * i + 1];
                ++kept;
            }
            tree.nodes[object] = Node::make(Kind::Object, kept, first);
        }
        index_members(tree, object);
    }

    // Records where the reader stands; callers move p_ first when the error belongs at another
    // place.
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

    // On failure p_ has not moved, so the error is reported at the first of the four digits.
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

    template <class Out>
    bool parse_string(Out& out) {
        // Expects p_ on the opening quote and leaves it after the closing one. Runs of plain bytes
        // are copied in one append; bytes from 0x80 up pass through as they are, and bytes below
        // 0x20 fail.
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
                    append_code_point(out, cp);
                    break;
                }
                default:
                    // Steps back so that the error points at the letter after the backslash.
                    --p_;
                    return fail("invalid escape in a string");
            }
        }
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    // No leading zeros are taken: in "01" the number ends after the 0, and the 1 then fails as
    // unexpected text. integer_end marks the end of the integer digits for out_of_range_value.
    bool parse_number(double* number) {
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
        if (!number) return true;  // the counting pass only checks the grammar
        const auto result = std::from_chars(start, p_, *number);
        if (result.ec == std::errc::result_out_of_range) {
            *number = out_of_range_value(start, integer_end, p_);
        } else if (result.ec != std::errc() || result.ptr != p_) {
            return fail("invalid number");
        }
        return true;
    }

    // from_chars leaves out-of-range values unset: decide between overflow
    // (Infinity, as a script engine reads it) and underflow (zero) from the
    // position of the first significant digit.
    static double out_of_range_value(const char* start, const char* integer_end, const char* end) {
        // Example: "1e400" gives magnitude 1 + 400 = 401, so Infinity; "0.001e-400" gives -2 -
        // 400, so zero; "-2e-400" gives -0.0, because the sign is kept on both results.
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
            // Exponent digits stop being added once the value reaches 100000000, which keeps the
            // sum from overflowing and lies far outside any double's range.
            for (; e < end && exponent < 100000000; ++e) exponent = exponent * 10 + (*e - '0');
            magnitude += negative_exponent ? -exponent : exponent;
        }
        const double result = magnitude > 0 ? HUGE_VAL : 0.0;
        return negative ? -result : result;
    }

    // A script engine keeps the first position and the last value of a name
    // that occurs twice.

    const char* begin_;
    const char* p_;
    const char* end_;
    ParseFailure failure_;
    std::vector<uint32_t> wide_counts_;
    std::vector<uint8_t> counts_;
    size_t total_slots_ = 0;
    size_t string_bytes_ = 0;
    std::unordered_map<std::string_view, uint32_t> names_;
};

// The offset is clamped to the text's length. The line counts the newlines before the line's
// start. The column counts bytes that are not UTF-8 continuation bytes, so é, two bytes, moves it
// by one. `text` runs from the offset to the next CR or LF and comes back as GBK.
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
bool parse_program_text(std::string_view text, Tree& result, JsonParseError* error) {
    if (error) *error = JsonParseError{};
    std::string converted;
    std::string_view utf8 = text;
    ParseFailure failure;
    bool ok = false;
    // A zero byte is never part of JSON; cutting the text there would accept a
    // value with garbage after it.
    if (text.size() > kMaxSize) {
        // Texts longer than kMaxSize bytes fail before any conversion, reported at offset 0.
        failure = {0, "the text is too large"};
        utf8 = {};
    } else if (text.find('\0') != std::string_view::npos) {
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
        converted = std::string();  // the tree no longer needs it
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
