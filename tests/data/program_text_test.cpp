#include "data/program_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

// "中" is D6 D0 and "有" is D3 D0; the byte pair D0 D3 only appears across the
// boundary of "中有", so it must never be found there.
TEST(ProgramText, FindOnlyMatchesAtCharacterBoundaries) {
    const std::string text = VELMORA_GBK("中有中");
    EXPECT_EQ(find_text(text, "\xD0\xD3"), -1);
    EXPECT_EQ(find_text(text, VELMORA_GBK("有")), 3);
    EXPECT_EQ(find_text(text, VELMORA_GBK("中"), 2), 5);
    EXPECT_EQ(find_text_last(text, VELMORA_GBK("中")), 5);
    EXPECT_EQ(find_text_last(text, VELMORA_GBK("中"), 5), 1);
    // A "|" byte (7C) as the trailing byte of a double-byte character.
    EXPECT_EQ(find_text("\x81\x7C|", "|"), 3);
}

TEST(ProgramText, FindCases) {
    struct Case {
        std::string text, needle;
        int start;
        bool ignore_case;
        int expected;
    };
    const Case cases[] = {
        {"abcabc", "bc", 1, false, 2},  {"abcabc", "bc", 3, false, 5},
        {"abcabc", "BC", 1, false, -1}, {"abcabc", "BC", 1, true, 2},
        {"abc", "", 1, false, -1},      {"", "a", 1, false, -1},
        {"abc", "c", 0, false, 3},      {"abc", "c", -5, false, 3},
        {"abc", "a", 9, false, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(find_text(c.text, c.needle, c.start, c.ignore_case), c.expected)
            << c.text << " / " << c.needle << " from " << c.start;
    }
}

// The searcher resumes where it stopped; whatever order the starts come in,
// it must give find_text's answer, also where a start falls on the trailing
// byte of a double-byte character whose bytes look like the needle.
TEST(ProgramText, SearcherAgreesWithFindTextForAnyStartOrder) {
    const std::string text = "a\x81|b|" + VELMORA_GBK("中有中") + "\x81\x7C||\xD0\xD3|\x81";
    for (const std::string& needle :
         std::vector<std::string>{"|", "\xD0\xD3", VELMORA_GBK("中"), "\x7C|", "z"}) {
        const int size = static_cast<int>(text.size());
        std::vector<int> starts;
        for (int start = -1; start <= size + 2; ++start) starts.push_back(start);     // rising
        for (int start = size + 2; start >= -1; start -= 3) starts.push_back(start);  // falling
        for (int start = 0; start <= size; start += 5) {
            starts.push_back(start);  // back and forth
            starts.push_back(size - start);
        }
        TextSearcher searcher(text, needle);
        for (const int start : starts) {
            ASSERT_EQ(searcher.find(start), find_text(text, needle, start))
                << "needle " << needle << " from " << start;
        }
    }
}

TEST(ProgramText, SplitKeepsInnerEmptyPiecesButNotTrailingOne) {
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a|b", {"a", "b"}},
        {"a||b", {"a", "", "b"}},
        {"|a", {"", "a"}},
        {"a|", {"a"}},
        {"a||", {"a", ""}},
        {"|", {""}},
        {"\x81|b", {"\x81|b"}},  // 81 7C is one character
    };
    for (const Case& c : cases) EXPECT_EQ(split_text(c.text, "|"), c.pieces) << c.text;
    EXPECT_EQ(split_text("a; b; ", "; "), (std::vector<std::string>{"a", "b"}));
}

TEST(ProgramText, TrimRemovesHalfAndFullWidthSpacesOnly) {
    const std::string full = "\xA1\xA1";
    EXPECT_EQ(trim_blanks("  a b  "), "a b");
    EXPECT_EQ(trim_blanks(full + " x" + full), "x");
    EXPECT_EQ(trim_blanks("\tx\r\n"), "\tx\r\n");
    // D6 A1 A1: the final A1 A1 is no character of its own, D6 A1 is.
    EXPECT_EQ(trim_blanks("\xD6\xA1\xA1"), "\xD6\xA1\xA1");
    EXPECT_EQ(trim_blanks("   "), "");
}

TEST(ProgramText, ReplaceAndLeadingInteger) {
    EXPECT_EQ(replace_text("a#q#qb", "#q", "\""), "a\"\"b");
    EXPECT_EQ(replace_text("aXbx", "x", "-", true), "a-b-");
    EXPECT_EQ(leading_integer("45abc"), 45);
    EXPECT_EQ(leading_integer("abc"), 0);
    EXPECT_EQ(leading_integer("-7"), -7);
    EXPECT_EQ(leading_integer("99999999999999"), 2147483647);
    EXPECT_EQ(leading_integer(""), 0);
}

TEST(ProgramText, Utf8LiteralsBecomeGbk) {
    EXPECT_EQ(VELMORA_GBK("中文"), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(gbk_from_utf8("\xE2\x82\xAC"), "\x80");   // euro sign
    EXPECT_EQ(gbk_from_utf8("\xF0\x9F\x98\x80"), "?");  // emoji: not in GBK
    EXPECT_EQ(utf8_from_gbk("\xD6\xD0"), "\xE4\xB8\xAD");
    EXPECT_EQ(text_from_bytes(std::string("ab\0cd", 5)), "ab");
}

}  // namespace
}  // namespace velmora
