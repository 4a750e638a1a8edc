
// clang-format off
#include <windows.h>  // before every other Windows header
// clang-format on
#include "data/code_page.h"

#include <array>
#include <charconv>
#include <climits>
#include <cstddef>
#include <memory>
#include <mutex>

#include "data/ascii_text.h"
#include "data/json_write.h"
#include "data/program_text.h"

namespace velmora {
namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr unsigned kGbk = 936;
// Code pages the system converts; UTF-8 and UTF-16 are converted here, the
// same on every machine.
constexpr unsigned kUtf8 = 65001;
constexpr unsigned kUtf16Le = 1200;
constexpr unsigned kUtf16Be = 1201;

bool is_gbk_lead(unsigned char byte) {
    return byte >= 0x81 && byte <= 0xFE;
}
bool is_gbk_trail(unsigned char byte) {
    return byte >= 0x40 && byte <= 0xFE && byte != 0x7F;
}

// Code page 936 in both directions, read once from the system's own table:
// every double-byte code, the two single bytes above ASCII (0x80 is the euro
// sign, 0xFF a private-use character) and, back, the bytes of every BMP unit
// that round-trips (no "best fit" look-alikes: what the code page lacks
// becomes "?").
struct GbkTables {
    std::array<char16_t, 0x10000> unit_of_code{};  // code: lead << 8 | trail
    std::array<uint16_t, 0x10000> code_of_unit{};  // 0: not in the code page
    bool ready = false;
};

uint16_t code_of_bytes(const char* bytes, int length) {
    const auto first = static_cast<unsigned char>(bytes[0]);
    if (length == 1) return first;
    return static_cast<uint16_t>(first << 8 | static_cast<unsigned char>(bytes[1]));
}

void fill_gbk_tables(GbkTables& tables) {
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) continue;
            const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            wchar_t unit = 0;
            if (MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, pair, 2, &unit, 1) != 1) continue;
            tables.unit_of_code[lead << 8 | trail] = static_cast<char16_t>(unit);
        }
    }
    for (unsigned single : {0x80u, 0xFFu}) {
        const char byte = static_cast<char>(single);
        wchar_t unit = 0;
        if (MultiByteToWideChar(kGbk, 0, &byte, 1, &unit, 1) == 1)
            tables.unit_of_code[single] = static_cast<char16_t>(unit);
    }
    for (unsigned unit = 0; unit < 0x80; ++unit) {
        tables.unit_of_code[unit] = static_cast<char16_t>(unit);
        tables.code_of_unit[unit] = static_cast<uint16_t>(unit);
    }
    for (unsigned unit = 0x80; unit <= 0xFFFF; ++unit) {
        if (unit >= 0xD800 && unit <= 0xDFFF) continue;
        const wchar_t wide = static_cast<wchar_t>(unit);
        char bytes[4];
        BOOL used_default = FALSE;
        const int length = WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, &wide, 1, bytes,
                                               sizeof bytes, nullptr, &used_default);
        if (used_default || length < 1 || length > 2) continue;
        tables.code_of_unit[unit] = code_of_bytes(bytes, length);
    }
    tables.ready = tables.unit_of_code[0xD6D0] == u'\u4E2D';
}

const GbkTables* gbk_tables() {
    static std::unique_ptr<GbkTables> tables;
    static std::once_flag once;
    std::call_once(once, [] {
        auto filled = std::make_unique<GbkTables>();
        fill_gbk_tables(*filled);
        if (filled->ready) tables = std::move(filled);
    });
    return tables.get();
}

// Code page 936 to units; malformed bytes (a lead byte without its trail) give
// U+FFFD each and the byte after them is read anew. `offsets` may be null.
void decode_gbk(const GbkTables& tables, std::string_view gbk, std::u16string& units,
                std::vector<int32_t>* offsets) {
    for (size_t i = 0; i < gbk.size();) {
        const auto byte = static_cast<unsigned char>(gbk[i]);
        if (offsets) offsets->push_back(static_cast<int32_t>(i));
        if (is_gbk_lead(byte) && i + 1 < gbk.size() &&
            is_gbk_trail(static_cast<unsigned char>(gbk[i + 1]))) {
            const char16_t unit =
                tables.unit_of_code[byte << 8 | static_cast<unsigned char>(gbk[i + 1])];
            units.push_back(unit ? unit : kReplacement);
            i += 2;
            continue;
        }
        if (byte < 0x80 || byte == 0x80 || byte == 0xFF) {
            const char16_t unit = tables.unit_of_code[byte];
            units.push_back(byte == 0 || unit ? unit : kReplacement);
        } else {
            units.push_back(kReplacement);
        }
        ++i;
    }
}

// A character beyond the BMP (a surrogate pair) is one character the code
// page lacks: one "?".
void encode_gbk(const GbkTables& tables, std::u16string_view units, std::string& gbk) {
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF)
            ++i;
        const uint16_t code = tables.code_of_unit[unit];
        if (unit == 0 || code) {
            if (code > 0xFF) gbk.push_back(static_cast<char>(code >> 8));
            gbk.push_back(static_cast<char>(code & 0xFF));
        } else {
            gbk.push_back('?');
        }
    }
}

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
void encode_utf8(std::u16string_view units, std::string& utf8) {
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            json_detail::append_utf8(utf8, 0x10000 + ((char32_t(unit) - 0xD800) << 10) +
                                               (char32_t(units[i + 1]) - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            json_detail::append_utf8(utf8, kReplacement);
        } else {
            json_detail::append_utf8(utf8, unit);
        }
    }
}

// UTF-8 to UTF-16 as Unicode recommends (and ICU does): each maximal part of
// a sequence that cannot be completed becomes one U+FFFD.
void decode_utf8(std::string_view utf8, std::u16string& units) {
    const size_t n = utf8.size();
    for (size_t i = 0; i < n;) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x80) {
            units.push_back(byte);
            ++i;
            continue;
        }
        int need = 0;
        unsigned char low = 0x80, high = 0xBF;
        char32_t cp = 0;
        if (byte >= 0xC2 && byte <= 0xDF) {
            need = 1;
            cp = byte & 0x1F;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            need = 2;
            cp = byte & 0x0F;
            if (byte == 0xE0) low = 0xA0;
            if (byte == 0xED) high = 0x9F;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            need = 3;
            cp = byte & 0x07;
            if (byte == 0xF0) low = 0x90;
            if (byte == 0xF4) high = 0x8F;
        } else {
            units.push_back(kReplacement);
            ++i;
            continue;
        }
        size_t j = i + 1;
        int got = 0;
        while (got < need && j < n) {
            const auto trail = static_cast<unsigned char>(utf8[j]);
            if (trail < low || trail > high) break;
            cp = cp << 6 | (trail & 0x3F);
            low = 0x80;
            high = 0xBF;
            ++j;
            ++got;
        }
        i = j;
        if (got < need) {
            units.push_back(kReplacement);
        } else if (cp >= 0x10000) {
            units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(cp));
        }
    }
}

void decode_utf16(std::string_view bytes, bool big_endian, std::u16string& units) {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const unsigned first = static_cast<unsigned char>(bytes[i]);
        const unsigned second = static_cast<unsigned char>(bytes[i + 1]);
        units.push_back(
            static_cast<char16_t>(big_endian ? first << 8 | second : second << 8 | first));
    }
    // A last odd byte is no whole unit.
    if (bytes.size() % 2) units.push_back(kReplacement);
}

void encode_utf16(std::u16string_view units, bool big_endian, std::string& bytes) {
    for (char16_t unit : units) {
        const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
        bytes.push_back(big_endian ? high : low);
        bytes.push_back(big_endian ? low : high);
    }
}

unsigned number_after(std::string_view name, std::string_view prefix) {
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return 0;
    unsigned number = 0;
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size();
    const auto [end, error] = std::from_chars(first, last, number);
    return error == std::errc() && end == last ? number : 0;
}

// The code page of a charset name; 0 when the name is unknown.
unsigned code_page_of(std::string_view charset) {
    const std::string name = lower_ascii(charset);
    struct Alias {
        std::string_view name;
        unsigned code_page;
    };
    static constexpr Alias kAliases[] = {
        {"utf-8", kUtf8},
        {"utf8", kUtf8},
        {"unicode-1-1-utf-8", kUtf8},
        {"gbk", kGbk},
        {"gb2312", kGbk},
        {"x-gbk", kGbk},
        {"ms936", kGbk},
        {"euc-cn", kGbk},
        {"csgb2312", kGbk},
        {"gb18030", 54936},
        {"big5", 950},
        {"big5-hkscs", 950},
        {"shift_jis", 932},
        {"shift-jis", 932},
        {"sjis", 932},
        {"ms_kanji", 932},
        {"windows-31j", 932},
        {"euc-jp", 20932},
        {"iso-2022-jp", 50220},
        {"euc-kr", 949},
        {"ks_c_5601-1987", 949},
        {"koi8-r", 20866},
        {"koi8-u", 21866},
        {"us-ascii", 20127},
        {"ascii", 20127},
        {"latin1", 28591},
        {"tis-620", 874},
        {"utf-16le", kUtf16Le},
        {"utf-16", kUtf16Le},
        {"unicode", kUtf16Le},
        {"utf-16be", kUtf16Be},
        {"unicodefffe", kUtf16Be},
    };
    for (const Alias& alias : kAliases)
        if (alias.name == name) return alias.code_page;
    if (unsigned n = number_after(name, "iso-8859-"); n >= 1 && n <= 16) return 28590 + n;
    if (unsigned n = number_after(name, "iso8859-"); n >= 1 && n <= 16) return 28590 + n;
    for (std::string_view prefix : {"windows-", "cp", "ibm"}) {
        if (unsigned n = number_after(name, prefix); n > 0) return n;
    }
    return 0;
}

bool system_converts(unsigned code_page) {
    return code_page != kUtf16Le && code_page != kUtf16Be && code_page != kUtf8 &&
           IsValidCodePage(code_page);
}

}  // namespace

bool is_known_charset(std::string_view charset) {
    const unsigned code_page = code_page_of(charset);
    if (code_page == kUtf8 || code_page == kUtf16Le || code_page == kUtf16Be) return true;
    if (code_page == kGbk) return gbk_tables() != nullptr;
    return code_page != 0 && system_converts(code_page);
}

bool is_unicode_charset(std::string_view charset) {
    const unsigned code_page = code_page_of(charset);
    return code_page == kUtf8 || code_page == kUtf16Le || code_page == kUtf16Be;
}

std::u16string decode_to_units(std::string_view bytes, std::string_view charset) {
    if (bytes.empty() || bytes.size() > INT_MAX / 2) return {};
    std::u16string units;
    const unsigned code_page = code_page_of(charset);
    if (code_page == kUtf8) {
        decode_utf8(bytes, units);
    } else if (code_page == kUtf16Le || code_page == kUtf16Be) {
        decode_utf16(bytes, code_page == kUtf16Be, units);
    } else if (code_page == kGbk) {
        const GbkTables* tables = gbk_tables();
        if (!tables) return {};
        decode_gbk(*tables, bytes, units, nullptr);
    } else if (code_page != 0 && system_converts(code_page)) {
        const int length = static_cast<int>(bytes.size());
        const int count = MultiByteToWideChar(code_page, 0, bytes.data(), length, nullptr, 0);
        if (count <= 0) return {};
        units.resize(static_cast<size_t>(count));
        if (MultiByteToWideChar(code_page, 0, bytes.data(), length,
                                reinterpret_cast<wchar_t*>(units.data()), count) != count)
            return {};
    }
    return units;
}

std::string encode_from_units(std::u16string_view units, std::string_view charset) {
    if (units.empty() || units.size() > INT_MAX / 4) return {};
    std::string bytes;
    const unsigned code_page = code_page_of(charset);
    if (code_page == kUtf8) {
        encode_utf8(units, bytes);
    } else if (code_page == kUtf16Le || code_page == kUtf16Be) {
        encode_utf16(units, code_page == kUtf16Be, bytes);
    } else if (code_page == kGbk) {
        const GbkTables* tables = gbk_tables();
        if (!tables) return {};
        encode_gbk(*tables, units, bytes);
    } else if (code_page != 0 && system_converts(code_page)) {
        const auto* wide = reinterpret_cast<const wchar_t*>(units.data());
        const int length = static_cast<int>(units.size());
        // Look-alikes ("best fit") would change the text: what the code page
        // lacks becomes its default character. Some code pages refuse the flag.
        DWORD flags = WC_NO_BEST_FIT_CHARS;
        int count =
            WideCharToMultiByte(code_page, flags, wide, length, nullptr, 0, nullptr, nullptr);
        if (count <= 0) {
            flags = 0;
            count =
                WideCharToMultiByte(code_page, flags, wide, length, nullptr, 0, nullptr, nullptr);
        }
        if (count <= 0) return {};
        bytes.resize(static_cast<size_t>(count));
        if (WideCharToMultiByte(code_page, flags, wide, length, bytes.data(), count, nullptr,
                                nullptr) != count)
            return {};
    }
    return bytes;
}

bool gbk_units_with_offsets(std::string_view gbk, std::u16string& units,
                            std::vector<int32_t>& offsets) {
    units.clear();
    offsets.clear();
    if (gbk.size() >= INT32_MAX / 2) return false;
    const GbkTables* tables = gbk_tables();
    if (!tables) return false;
    units.reserve(gbk.size());
    offsets.reserve(gbk.size());
    decode_gbk(*tables, gbk, units, &offsets);
    return true;
}

bool utf8_of_gbk(std::string_view gbk, std::string& utf8) {
    utf8.clear();
    if (is_ascii(gbk)) {
        utf8.assign(gbk);
        return true;
    }
    const GbkTables* tables = gbk_tables();
    if (!tables) return false;
    std::u16string units;
    units.reserve(gbk.size());
    decode_gbk(*tables, gbk, units, nullptr);
    utf8.reserve(gbk.size() + gbk.size() / 2 + 1);
    encode_utf8(units, utf8);
    return true;
}

bool gbk_of_utf8(std::string_view utf8, std::string& gbk) {
    gbk.clear();
    if (is_ascii(utf8)) {
        gbk.assign(utf8);
        return true;
    }
    const GbkTables* tables = gbk_tables();
    if (!tables) return false;
    std::u16string units;
    units.reserve(utf8.size());
    decode_utf8(utf8, units);
    gbk.reserve(utf8.size());
    encode_gbk(*tables, units, gbk);
    return true;
}

bool append_gbk_of_utf8_by_units(std::string_view utf8, std::string& gbk) {
    const GbkTables* tables = gbk_tables();
    if (!tables) return false;
    constexpr size_t kBlock = 64 * 1024;  // input bytes per step
    gbk.reserve(gbk.size() + utf8.size());
    std::u16string units;
    while (!utf8.empty()) {
        size_t end = std::min(kBlock, utf8.size());
        // A piece ends before a lead byte, or after three continuation bytes
        // in a row, so no sequence is cut: the pieces convert as the whole.
        if (end < utf8.size()) {
            for (int back = 0; back < 3 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80;
                 ++back)
                --end;
        }
        const std::string_view piece = utf8.substr(0, end);
        utf8.remove_prefix(end);
        if (is_ascii(piece)) {
            gbk.append(piece);
            continue;
        }
        units.clear();
        decode_utf8(piece, units);
        // Code page 936 holds nothing beyond the BMP, and each half of a
        // pair is replaced on its own.
        for (char16_t& unit : units)
            if (unit >= 0xD800 && unit <= 0xDFFF) unit = u'?';
        encode_gbk(*tables, units, gbk);
    }
    return true;
}

}  // namespace velmora
