/*
 * Turns tree values into text: compact JSON through JsonWriter, the script engine's toString
 * through Renderer, and numbers in ECMAScript layout through number_text. Both visitors are passed
 * to visit_tree. Their enter writes the separator, an optional name and either a scalar or an
 * opening bracket, and reports whether it opened a container. Strings in the tree are UTF-8, and
 * rendered_program_text converts the finished text to GBK program text, turning each U+2400 back
 * into a backslash.
 */
#include "data/json_write.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "data/ascii_text.h"
#include "data/code_page.h"
#include "data/json_document.h"
#include "data/program_text.h"

namespace velmora {
namespace json_detail {
namespace {

// Decodes the (well-formed) UTF-8 sequence at `i`, advancing it.
uint32_t next_code_point(std::string_view text, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (i + length > text.size()) {
        ++i;
        return 0xFFFD;
    }
    uint32_t cp = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
    i += length;
    return cp;
}

bool needs_unicode_escape(uint32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD || (cp >= 0x600 && cp <= 0x604) ||
           cp == 0x70F || cp == 0x17B4 || cp == 0x17B5 || (cp >= 0x200C && cp <= 0x200F) ||
           (cp >= 0x2028 && cp <= 0x202F) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF ||
           (cp >= 0xFFF0 && cp <= 0xFFFF);
}

void write_quoted(std::string_view text, std::string& out) {
    out += '"';
    size_t i = 0;
    while (i < text.size()) {
        const size_t run = i;
        while (i < text.size()) {
            const auto c = static_cast<unsigned char>(text[i]);
            // The fast run stops at quotes, backslashes, control bytes and those UTF-8 lead bytes
            // that begin every code point needs_unicode_escape accepts. All other bytes, other
            // multi-byte characters included, are copied in one append.
            if (c < 0x20 || c == '"' || c == '\\' || c == 0x7F || c == 0xC2 || c == 0xD8 ||
                c == 0xDC || c == 0xE1 || c == 0xE2 || c == 0xEF)
                break;
            ++i;
        }
        out.append(text, run, i - run);
        if (i == text.size()) break;
        const size_t start = i;
        // A stop byte whose character needs no escape, such as 0xE2 starting an ordinary
        // character, is copied back with its whole sequence below.
        const uint32_t cp = static_cast<unsigned char>(text[i]) < 0x80
                                ? static_cast<unsigned char>(text[i++])
                                : next_code_point(text, i);
        switch (cp) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\b':
                out += "\\b";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\f':
                out += "\\f";
                continue;
            case '\r':
                out += "\\r";
                continue;
            default:
                break;
        }
        if (needs_unicode_escape(cp)) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += kHexLower[(cp >> shift) & 0xF];
        } else {
            out.append(text, start, i - start);
        }
    }
    out += '"';
}

void write_json_scalar(const Tree& tree, const Node& node, std::string& out) {
    switch (node.kind()) {
        case Kind::Null:
            out += "null";
            break;
        case Kind::False:
            out += "false";
            break;
        case Kind::True:
            out += "true";
            break;
        case Kind::Number:
            // JSON has no NaN or infinity, so a non-finite number is written as null.
            out += std::isfinite(node.number()) ? number_text(node.number()) : "null";
            break;
        case Kind::String:
            write_quoted(tree.text(node), out);
            break;
        case Kind::Array:
            out += "[]";
            break;
        case Kind::Object:
            out += "{}";
            break;
    }
}

// Compact JSON.
struct JsonWriter {
    const Tree& tree;
    std::string& out;

    // A comma goes before every sibling but the first, and the quoted name goes before an object
    // member. A container gets only its opening bracket and returns true, and leave closes it
    // later. A scalar is written whole.
    bool enter(NodeId id, const std::string_view* name, uint32_t position) {
        if (position > 0) out += ',';
        if (name) {
            write_quoted(*name, out);
            out += ':';
        }
        const Node& node = tree.at(id);
        if (node.is_container()) {
            out += node.kind() == Kind::Array ? '[' : '{';
            return true;
        }
        write_json_scalar(tree, node, out);
        return false;
    }
    void leave(NodeId id) { out += tree.at(id).kind() == Kind::Array ? ']' : '}'; }
};

// Null gives nothing and an object gives [object Object], while a non-finite number keeps its NaN
// or Infinity spelling, unlike in JSON.
void render_scalar(const Tree& tree, const Node& node, std::string& out) {
    switch (node.kind()) {
        case Kind::Null:
            break;
        case Kind::False:
            out += "false";
            break;
        case Kind::True:
            out += "true";
            break;
        case Kind::Number:
            out += number_text(node.number());
            break;
        case Kind::String:
            out += tree.text(node);
            break;
        case Kind::Object:
            out += "[object Object]";
            break;
        case Kind::Array:
            break;
    }
}

// The script engine's toString: an array joins its items with ",", nested
// arrays the same way.
struct Renderer {
    const Tree& tree;
    std::string& out;

    // Only arrays are entered and nothing closes them, so items join with commas at any depth.
    // Items 1, [2,3] and null give 1,2,3, with an empty piece after the last comma.
    bool enter(NodeId id, const std::string_view* /*name*/, uint32_t position) {
        if (position > 0) out += ',';
        const Node& node = tree.at(id);
        if (node.kind() == Kind::Array) return true;
        render_scalar(tree, node, out);
        return false;
    }
    void leave(NodeId /*id*/) {}
};

}  // namespace

// Picks one to four bytes by range. U+2400 becomes E2 90 80, the bytes of kSymbolForNull.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Layout follows ECMAScript from k significant digits and n, the exponent plus one. 123.45 has
// digits 12345, k 5 and n 3, giving 123.45. 100 has digits 1 and n 3, giving 100. 0.000001 has n
// -5, giving 0.000001. 1e21 has n 22, giving 1e+21.
std::string number_text(double value) {
    if (std::isnan(value)) return "NaN";
    // Negative zero compares equal to zero, so it also prints as 0.
    if (value == 0) return "0";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    std::string out;
    if (value < 0) {
        out += '-';
        value = -value;
    }
    // Shortest round-trip digits d.ddde±x; ECMAScript's choice of digits is the
    // same, only the layout differs.
    char buffer[40];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<size_t>(result.ptr - buffer));
    const size_t e_at = scientific.find('e');
    std::string digits(1, scientific[0]);
    // The mantissa without its point: 1.2345e+02 gives 12345.
    if (e_at > 1) digits.append(scientific.substr(2, e_at - 2));
    int exponent = 0;
    // from_chars rejects a leading plus, so it is skipped; a minus is left for from_chars.
    std::from_chars(scientific.data() + e_at + (scientific[e_at + 1] == '+' ? 2 : 1),
                    scientific.data() + scientific.size(), exponent);
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1;
    if (k <= n && n <= 21) {
        out += digits;
        out.append(static_cast<size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out.append(digits, 0, static_cast<size_t>(n));
        out += '.';
        out.append(digits, static_cast<size_t>(n), std::string::npos);
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-n), '0');
        out += digits;
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out.append(digits, 1, std::string::npos);
        }
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        out += std::to_string(exponent < 0 ? -exponent : exponent);
    }
    return out;
}

void write_json(const Tree& tree, NodeId root, std::string& out) {
    JsonWriter writer{tree, out};
    visit_tree(tree, root, writer);
}

std::string gbk_text_of_utf8(std::string_view utf8) {
    // Everything from the first zero byte on is dropped. A failed conversion yields an empty
    // string.
    utf8 = utf8.substr(0, utf8.find('\0'));
    std::string gbk;
    if (!gbk_of_utf8(utf8, gbk)) gbk.clear();
    return gbk;
}

// Rendered text leaves the document with U+2400 turned back into a backslash.
std::string program_text_of_rendered(std::string& utf8) {
    // The argument itself is replaced when it holds U+2400. Each occurrence becomes one backslash
    // before the GBK conversion.
    size_t at = utf8.find(kSymbolForNull);
    if (at != std::string::npos) {
        std::string replaced;
        replaced.reserve(utf8.size());
        size_t from = 0;
        for (; at != std::string::npos; at = utf8.find(kSymbolForNull, from)) {
            replaced.append(utf8, from, at - from);
            replaced += '\\';
            from = at + kSymbolForNull.size();
        }
        replaced.append(utf8, from, std::string::npos);
        utf8.swap(replaced);
    }
    return gbk_text_of_utf8(utf8);
}

std::string rendered_program_text(const Tree& tree, NodeId id, bool as_json) {
    // The common case, a string without U+2400, converts straight from the tree.
    const Node& node = tree.at(id);
    if (!as_json && node.kind() == Kind::String &&
        tree.text(node).find(kSymbolForNull) == std::string_view::npos)
        return gbk_text_of_utf8(tree.text(node));
    std::string utf8;
    // Both forms render to UTF-8 first, so that backslashes are restored and the text is converted
    // once.
    if (as_json) {
        write_json(tree, id, utf8);
    } else {
        Renderer renderer{tree, utf8};
        visit_tree(tree, id, renderer);
    }
    return program_text_of_rendered(utf8);
}

}  // namespace json_detail

// Gives code outside json_detail the same ECMAScript number layout.
std::string ecmascript_number_text(double value) {
    return json_detail::number_text(value);
}

}  // namespace velmora
