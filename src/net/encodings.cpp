#include "net/encodings.h"

#include <algorithm>

#include "data/ascii_text.h"
#include "data/code_page.h"
#include "data/program_text.h"

namespace velmora {
namespace {

// Name of a Windows code page; empty when we do not know it.
std::string code_page_name(int code_page) {
    switch (code_page) {
        case 0:  // the ANSI code page of the machines the program was made for
        case kCodePageGbk:
            return "windows-936";
        case kCodePageUtf8:
            return "UTF-8";
        default:
            return code_page > 0 ? "windows-" + std::to_string(code_page) : std::string();
    }
}

// UTF-16LE bytes as code units; an odd last byte is a unit with high byte 0.
std::u16string units_from_le_bytes(std::string_view bytes) {
    std::u16string units;
    units.reserve(bytes.size() / 2 + 1);
    for (size_t i = 0; i < bytes.size(); i += 2) {
        const unsigned low = static_cast<unsigned char>(bytes[i]);
        const unsigned high = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        units.push_back(static_cast<char16_t>(low | (high << 8)));
    }
    return units;
}

std::string le_bytes_from_units(std::u16string_view units) {
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// How the stream object names charsets differs from the code pages in a few
// places.
enum class Charset { Named, Utf16Le, Utf16Be };

struct CharsetChoice {
    Charset kind = Charset::Named;
    std::string name;
};

CharsetChoice choose_charset(std::string_view name, std::string_view fallback) {
    const std::string lower = lower_ascii(name.empty() ? fallback : name);
    if (lower == "unicode" || lower == "utf-16") return {Charset::Utf16Le, "UTF-16LE"};
    if (lower == "unicodefffe") return {Charset::Utf16Be, "UTF-16BE"};
    // Pages that declare gb2312 are written in GBK; Windows reads both as 936.
    if (lower == "gbk" || lower == "gb2312" || lower == "cp936" || lower == "x-gbk" ||
        lower == "windows-936")
        return {Charset::Named, "windows-936"};
    return {Charset::Named, lower};
}

}  // namespace

std::string url_encode(std::string_view text, bool keep_unreserved, bool utf8) {
    const std::string bytes = utf8 ? text_to_utf8(text) : text_from_bytes(text);
    std::string encoded;
    encoded.reserve(bytes.size() * 3);
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0) continue;
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' ||
                                byte == '.' || byte == '\'' || byte == '(' || byte == ')' ||
                                byte == '*';
        if (keep_unreserved && unreserved) {
            encoded.push_back(c);
        } else if (byte == ' ') {
            encoded.push_back('+');
        } else {
            encoded.push_back('%');
            encoded.push_back(kHexUpper[byte >> 4]);
            encoded.push_back(kHexUpper[byte & 0x0F]);
        }
    }
    return encoded;
}

namespace {

bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads `field` (at most two characters) the way sscanf "%x" does: leading
// blanks, an optional sign, an optional "0x" prefix, then hex digits up to the
// first other character. False when no number is read.
bool scan_hex(std::string_view field, unsigned& value) {
    size_t i = 0;
    while (i < field.size() && is_c_space(field[i])) ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    bool any = false;
    unsigned number = 0;
    if (i + 1 < field.size() && field[i] == '0' && (field[i + 1] == 'x' || field[i + 1] == 'X')) {
        any = true;  // "0x" with no digit after it still reads the zero
        i += 2;
    }
    for (; i < field.size() && hex_digit(field[i]) >= 0; ++i) {
        number = number * 16 + static_cast<unsigned>(hex_digit(field[i]));
        any = true;
    }
    if (!any) return false;
    value = negative ? 0u - number : number;
    return true;
}

}  // namespace

std::string url_decode(std::string_view text, bool utf8) {
    const std::string input = text_from_bytes(text);
    if (input.empty()) return {};
    std::string decoded;
    decoded.reserve(input.size());
    for (size_t i = 0; i < input.size();) {
        const char c = input[i];
        if (c == '%') {
            unsigned value = 0;
            // Never read past the end: a "%" near the end sees only what is left.
            if (scan_hex(std::string_view(input).substr(i + 1, 2), value)) {
                decoded.push_back(static_cast<char>(value & 0xFF));
                i = std::min(i + 3, input.size());
            } else {
                decoded.push_back('%');
                ++i;
            }
        } else {
            decoded.push_back(c == '+' ? ' ' : c);
            ++i;
        }
    }
    return utf8 ? utf8_to_text(decoded) : text_from_bytes(decoded);
}

std::string text_to_utf8(std::string_view text) {
    return utf8_from_gbk(text);
}

// The same result as utf16_to_text(bytes_to_utf16(bytes, kCodePageUtf8)),
// without the whole text in UTF-16 on the way: replies run to megabytes.
std::string utf8_to_text(std::string_view bytes) {
    std::string text;
    if (!append_gbk_of_utf8_by_units(bytes.substr(0, bytes.find('\0')), text)) return {};
    return text;
}

std::string text_to_utf16(std::string_view text) {
    return bytes_to_utf16(text, kCodePageGbk);
}

std::string utf16_to_text(std::string_view bytes) {
    return text_from_bytes(utf16_to_bytes(bytes, kCodePageGbk));
}

std::string bytes_to_utf16(std::string_view bytes, int code_page) {
    const std::string input = text_from_bytes(bytes);
    if (input.empty()) return {};
    std::u16string units = decode_to_units(input, code_page_name(code_page));
    if (units.empty()) return {};
    units.push_back(u'\0');
    return le_bytes_from_units(units);
}

std::string utf16_to_bytes(std::string_view utf16, int code_page) {
    std::u16string units = units_from_le_bytes(utf16);
    units.resize(std::min(units.size(), units.find(u'\0')));
    if (units.empty()) return {};
    const std::string charset = code_page_name(code_page);
    if (!is_known_charset(charset)) return {};
    if (charset == "windows-936") {
        // GBK holds no character beyond the BMP, and Windows replaces each half
        // of a surrogate pair on its own: one such character becomes "??".
        std::replace_if(
            units.begin(), units.end(),
            [](char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }, u'?');
    }
    return encode_from_units(units, charset);
}

// The stream object this stands for writes a byte-order mark in front of
// "unicode"/"UTF-16" (FF FE) and "unicodeFFFE" (FE FF) targets, which `start`
// lets the caller skip; other targets, UTF-8 included, get no mark here. A mark
// at the start of a Unicode source is dropped. The decoded text ends at its
// first zero character, as a program text would.
std::string stream_recode(std::string_view bytes, std::string_view source_charset,
                          std::string_view target_charset, int start) {
    const CharsetChoice source = choose_charset(source_charset, "UTF-8");
    const CharsetChoice target = choose_charset(target_charset, "GBK");
    if (!is_known_charset(source.name) || !is_known_charset(target.name)) return {};

    std::u16string units = decode_to_units(bytes, source.name);
    if (source.kind != Charset::Named || is_unicode_charset(source.name)) {
        if (!units.empty() && units.front() == u'\uFEFF') units.erase(0, 1);
    }
    units.resize(std::min(units.size(), units.find(u'\0')));
    if (units.empty()) return {};

    std::string_view bom;
    if (target.kind == Charset::Utf16Le) bom = "\xFF\xFE";
    if (target.kind == Charset::Utf16Be) bom = "\xFE\xFF";
    std::string encoded(bom);
    encoded += encode_from_units(units, target.name);
    if (start <= 0) return encoded;
    if (static_cast<size_t>(start) >= encoded.size()) return {};
    return encoded.substr(static_cast<size_t>(start));
}

std::string encode_base64(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    encoded.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t available = std::min<size_t>(3, bytes.size() - i);
        unsigned group = 0;
        for (size_t k = 0; k < 3; ++k) {
            const unsigned byte = k < available ? static_cast<unsigned char>(bytes[i + k]) : 0;
            group = (group << 8) | byte;
        }
        for (size_t k = 0; k < 4; ++k) {
            encoded.push_back(k <= available ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=');
        }
    }
    return encoded;
}

}  // namespace velmora
