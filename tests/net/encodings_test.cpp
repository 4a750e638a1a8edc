#include "net/encodings.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "data/program_text.h"

namespace velmora {
namespace {

std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        if (!out.empty()) out += ' ';
        out += kDigits[static_cast<unsigned char>(c) >> 4];
        out += kDigits[static_cast<unsigned char>(c) & 0x0F];
    }
    return out;
}

// UTF-8 encoding of one code point (no validation; callers pass scalar values).
std::string utf8_of(char32_t cp) {
    std::string out;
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
    return out;
}

TEST(UrlEncode, Table) {
    struct Case {
        std::string text;
        bool keep;
        bool utf8;
        std::string expected;
    } cases[] = {
        {"a b-c", true, true, "a+b-c"},
        {"~!", true, false, "%7E%21"},
        {"ab 1", false, false, "%61%62+%31"},
        {"AZaz09-_.'()*", true, false, "AZaz09-_.'()*"},
        {"/?&=%+", true, true, "%2F%3F%26%3D%25%2B"},
        {VELMORA_GBK("中文"), true, true, "%E4%B8%AD%E6%96%87"},
        {VELMORA_GBK("中文"), true, false, "%D6%D0%CE%C4"},
        {VELMORA_GBK("中 文"), false, true, "%E4%B8%AD+%E6%96%87"},
        {"", true, true, ""},
        {std::string("a\0b", 3), true, false, "a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(url_encode(c.text, c.keep, c.utf8), c.expected) << hex(c.text);
    }
}

TEST(UrlDecode, ReadsPercentLikeScanfHex) {
    struct Case {
        std::string text;
        bool utf8;
        std::string expected;
    } cases[] = {
        {"a%20b+c", false, "a b c"},
        {"%E4%B8%AD", true, VELMORA_GBK("中")},
        {"%D6%D0", false, VELMORA_GBK("中")},
        {"100%", false, "100%"},
        {"%zz1", false, "%zz1"},
        {"x%00y", false, "x"},
        {"", false, ""},
        // The second character is consumed even when reading stopped before it.
        {"%4g!", false, "\x04!"},
        // Leading blank and sign, as "%x" accepts them.
        {"% 41", false,
         "\x04"
         "1"},
        {"%-1x", false,
         "\xFF"
         "x"},
        {"%+fZ", false,
         "\x0F"
         "Z"},
        // Only blanks, or a sign without digits: the "%" stays and one byte is used.
        {"%  5", false, "%  5"},
        {"%-z", false, "%-z"},
        {"%%41", false, "%A"},
        // Near the end nothing beyond the input is read.
        {"ab%", false, "ab%"},
        {"ab%4", false, "ab\x04"},
        {"ab%+", false, "ab% "},
        // "0x" reads a zero, which ends the result.
        {"a%0xb", false, "a"},
        {"%e4%b8%ad+%41", true, VELMORA_GBK("中 A")},
        // Decoded bytes that are not valid UTF-8, or a character GBK lacks.
        {"%E4%B8", true, "?"},
        {"%F0%9F%98%80", true, "??"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex(url_decode(c.text, c.utf8)), hex(c.expected)) << c.text;
    }
}

TEST(Utf16, TextConversions) {
    EXPECT_EQ(hex(text_to_utf16("A")), "41 00 00 00");
    EXPECT_EQ(text_to_utf16(""), "");
    EXPECT_EQ(hex(text_to_utf16(VELMORA_GBK("中A"))), "2D 4E 41 00 00 00");
    EXPECT_EQ(hex(text_to_utf16(std::string("A\0B", 3))), "41 00 00 00");
    // 0x80 is the euro sign in code page 936, 0xFF its private-use mapping.
    EXPECT_EQ(hex(text_to_utf16("\x80\xFF")), "AC 20 F5 F8 00 00");

    EXPECT_EQ(utf16_to_text(std::string("\x2D\x4E\x41\x00\x00\x00", 6)), VELMORA_GBK("中A"));
    EXPECT_EQ(utf16_to_text(std::string("\x41\x00\x00\x00\x42\x00", 6)), "A");
    EXPECT_EQ(utf16_to_text(std::string("\x00\x00\x41\x00", 4)), "");
    EXPECT_EQ(utf16_to_text(""), "");
    // An odd last byte is a code unit of its own.
    EXPECT_EQ(utf16_to_text(std::string("\x41\x00\x42", 3)), "AB");
    EXPECT_EQ(hex(utf16_to_text(std::string("\xAC\x20", 2))), "80");
    // Not in GBK: é is, U+0101 is, U+2603 is not; a supplementary character is
    // two replacements, like each half of the pair on Windows.
    EXPECT_EQ(utf16_to_text(std::string("\x03\x26", 2)), "?");
    EXPECT_EQ(utf16_to_text(std::string("\x3D\xD8\x00\xDE", 4)), "??");
    EXPECT_EQ(utf16_to_text(std::string("\x00\xD8\x41\x00", 4)), "?A");
}

TEST(Utf16, BytesWithCodePage) {
    EXPECT_EQ(hex(bytes_to_utf16("\xE4\xB8\xAD", kCodePageUtf8)), "2D 4E 00 00");
    EXPECT_EQ(bytes_to_utf16(std::string("\0A", 2), kCodePageUtf8), "");
    EXPECT_EQ(bytes_to_utf16("A", 1), "");  // a code page we cannot convert
    EXPECT_EQ(hex(bytes_to_utf16("\xFF", kCodePageUtf8)), "FD FF 00 00");
    EXPECT_EQ(hex(utf16_to_bytes(std::string("\x2D\x4E\x00\x00", 4), kCodePageUtf8)), "E4 B8 AD");
    EXPECT_EQ(hex(utf16_to_bytes(std::string("\x3D\xD8\x00\xDE", 4), kCodePageUtf8)),
              "F0 9F 98 80");
    // A lone surrogate becomes U+FFFD in UTF-8.
    EXPECT_EQ(hex(utf16_to_bytes(std::string("\x00\xD8", 2), kCodePageUtf8)), "EF BF BD");
    EXPECT_EQ(utf16_to_bytes("", kCodePageUtf8), "");
}

TEST(Utf8, TextConversions) {
    EXPECT_EQ(hex(utf8_to_text("\xE4\xB8\xAD")), "D6 D0");
    EXPECT_EQ(hex(text_to_utf8(VELMORA_GBK("中"))), "E4 B8 AD");
    EXPECT_EQ(hex(text_to_utf8("\x80")), "E2 82 AC");
    EXPECT_EQ(text_to_utf8(""), "");
    EXPECT_EQ(utf8_to_text(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(utf8_to_text("a\xE2\x98\x83z"), "a?z");
}

// utf8_to_text converts in bounded pieces instead of holding the whole text
// in UTF-16; it gives what the round through UTF-16 gives, for malformed bytes
// too and for sequences cut by the ends of its pieces (64 KiB of input, 8192
// units).
TEST(Utf8, TextIsTheRoundThroughUtf16) {
    const auto through_utf16 = [](std::string_view bytes) {
        return utf16_to_text(bytes_to_utf16(bytes, kCodePageUtf8));
    };
    std::vector<std::string> inputs = {
        "\xE4\xB8",
        "\xE4\xB8z",
        "a\xF0\x9F\x98",
        "\xF0\x9F\x98\x80",
        "\xC0\x80",
        "\xED\xA0\x80",
        "\xF4\x90\x80\x80",
        "\xFF\xFEz",
        "\x80\x80\x80",
        "\xE0\x80\xAF",
        "\xC2\x85\xC2\xA0",
        "\xF8\x88\x80\x80\x80",
        "\xEF\xBB\xBF"
        "a",
        "\xE2\x82\xAC\xC2",
    };
    const std::string pieces[] = {"\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xE4\xB8", "\xFF",
                                  "\xED\xA0\x80"};
    for (const std::string& piece : pieces) {
        for (size_t before = 65536 - 4; before <= 65536; ++before)
            inputs.push_back(std::string(before, 'a') + piece + std::string(65536, 'b') + piece);
    }
    std::string wide = "a";
    for (int i = 0; i < 30000; ++i) wide += i % 7 ? "\xE4\xB8\xAD" : "\xF0\x9F\x98\x80\xE4";
    inputs.push_back(wide);
    // Random mixtures of ASCII, lead, continuation and invalid bytes.
    std::mt19937 random(11);
    const unsigned char alphabet[] = {'a',  0x80, 0xBF, 0xC2, 0xE4, 0xED,
                                      0xF0, 0xF4, 0xFF, 0x9F, 0xB8};
    for (int n = 0; n < 300; ++n) {
        std::string bytes(n < 299 ? random() % 40 : 200000, '\0');
        for (char& c : bytes) c = static_cast<char>(alphabet[random() % sizeof alphabet]);
        inputs.push_back(bytes);
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string& input = inputs[i];
        EXPECT_TRUE(utf8_to_text(input) == through_utf16(input))
            << i << ": " << hex(input.substr(0, 40));
    }
}

// Every double-byte code of code page 936 maps to one UTF-16 unit and comes
// back as the same two bytes, through UTF-16 and through UTF-8.
TEST(Gbk, EveryDoubleByteCodeRoundTrips) {
    int checked = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) continue;
            const std::string text{static_cast<char>(lead), static_cast<char>(trail)};
            const std::string utf16 = text_to_utf16(text);
            ASSERT_EQ(utf16.size(), 4u) << hex(text);
            EXPECT_EQ(utf16.substr(2), std::string(2, '\0')) << hex(text);
            EXPECT_EQ(hex(utf16_to_text(utf16)), hex(text));
            EXPECT_EQ(hex(utf8_to_text(text_to_utf8(text))), hex(text));
            ++checked;
        }
    }
    EXPECT_EQ(checked, 126 * 190);
}

TEST(Gbk, MalformedBytesBecomeOneReplacementEach) {
    // A lead byte without a valid trail: the lead is replaced, the next byte kept.
    EXPECT_EQ(utf16_to_text(text_to_utf16("\x81\x7F"
                                          "A")),
              "?\x7F"
              "A");
    EXPECT_EQ(utf16_to_text(text_to_utf16("A\x81")), "A?");
    EXPECT_EQ(utf16_to_text(text_to_utf16("\x81\x30")), "?0");
}

TEST(Utf8, EveryScalarValueRoundTrips) {
    std::string all;
    size_t units = 1;  // the terminator
    for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        all += utf8_of(cp);
        units += cp > 0xFFFF ? 2 : 1;
    }
    const std::string utf16 = bytes_to_utf16(all, kCodePageUtf8);
    EXPECT_EQ(utf16.size(), units * 2);
    EXPECT_TRUE(utf16_to_bytes(utf16, kCodePageUtf8) == all);
}

// Characters code page 936 lacks, default-ignorable ones included (ICU's own
// substitution drops those), each leave a "?" in every conversion to program
// text.
TEST(Conversions, NoCharacterVanishes) {
    const std::pair<std::u32string, std::string> cases[] = {
        {U"\u200B", "?"}, {U"\u200D", "?"}, {U"\u2060", "?"},        {U"\uFE0F", "?"},
        {U"\uFEFF", "?"}, {U"\u00AD", "?"}, {U"\u2764\uFE0F", "??"}, {U"\u200B\u200B", "??"},
    };
    for (const auto& [characters, replaced] : cases) {
        std::string utf8 = "a";
        std::string utf16le("a\0", 2);
        for (const char32_t cp : characters) {
            utf8 += utf8_of(cp);
            utf16le += static_cast<char>(cp & 0xFF);  // all in the BMP
            utf16le += static_cast<char>(cp >> 8);
        }
        utf8 += "b";
        utf16le += std::string("b\0", 2);
        const std::string expected = "a" + replaced + "b";
        const std::string label = hex(utf8);
        EXPECT_EQ(utf8_to_text(utf8), expected) << label;
        EXPECT_EQ(utf16_to_text(utf16le), expected) << label;
        EXPECT_EQ(url_decode(url_encode(utf8), true), expected) << label;
        EXPECT_EQ(stream_recode(utf8), expected) << label;
        EXPECT_EQ(stream_recode(utf16le, "unicode", "GBK"), expected) << label;
        EXPECT_EQ(gbk_from_utf8(utf8), expected) << label;
    }
}

TEST(StreamRecode, Charsets) {
    EXPECT_EQ(hex(stream_recode("\xE4\xB8\xAD")), "D6 D0");
    EXPECT_EQ(hex(stream_recode("\xE4\xB8\xAD", "", "")), "D6 D0");
    EXPECT_EQ(hex(stream_recode("\xD6\xD0", "GBK", "UTF-8")), "E4 B8 AD");
    EXPECT_EQ(hex(stream_recode("\xD6\xD0", "gb2312", "utf-8")), "E4 B8 AD");
    // A byte-order mark at the start of the source is not part of the text.
    EXPECT_EQ(hex(stream_recode("\xEF\xBB\xBF"
                                "A")),
              "41");
    EXPECT_EQ(hex(stream_recode(std::string("\xFF\xFE\x41\x00", 4), "unicode", "GBK")), "41");
    // A "unicode" target carries its mark, which the start position skips.
    EXPECT_EQ(hex(stream_recode("\xE4\xB8\xAD", "UTF-8", "unicode")), "FF FE 2D 4E");
    EXPECT_EQ(hex(stream_recode("\xE4\xB8\xAD", "UTF-8", "UTF-16", 2)), "2D 4E");
    EXPECT_EQ(hex(stream_recode("\xE4\xB8\xAD", "UTF-8", "big5")), "A4 A4");
    EXPECT_EQ(hex(stream_recode("\xC3\xA9", "UTF-8", "iso-8859-1")), "E9");
    // Characters the target lacks, an unknown charset, nothing to convert.
    EXPECT_EQ(stream_recode("\xE2\x98\x83"), "?");
    EXPECT_EQ(stream_recode("abc", "no-such-charset", "GBK"), "");
    EXPECT_EQ(stream_recode("abc", "UTF-8", "no-such-charset"), "");
    EXPECT_EQ(stream_recode(""), "");
    EXPECT_EQ(stream_recode("abc", "UTF-8", "GBK", 1), "bc");
    EXPECT_EQ(stream_recode("abc", "UTF-8", "GBK", 3), "");
    EXPECT_EQ(stream_recode("abc", "UTF-8", "GBK", 9), "");
}

TEST(Base64, Rfc4648Vectors) {
    struct Case {
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"abc", "YWJj"},
        {"ab", "YWI="},
        {std::string("\0\xFF\xFE", 3), "AP/+"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode_base64(c.bytes), c.expected) << c.bytes;
    }
    // Long input stays on one line.
    EXPECT_EQ(encode_base64(std::string(60, 'x')).find('\n'), std::string::npos);
}

}  // namespace
}  // namespace velmora
