#include "data/text_extract.h"

#include <gtest/gtest.h>

#include "data/program_text.h"

namespace velmora {
namespace {

TEST(TextBetween, Cases) {
    struct Case {
        std::string text, left, right;
        int start;
        bool ignore_case;
        std::string expected;
    };
    const Case cases[] = {
        {"a=\"1\";b=\"2\"", VELMORA_GBK("b=#引号"), VELMORA_GBK("#引号"), 1, false, "2"},
        {"Set-Cookie: sid=1; path=/", "Set-Cookie:", ";", 1, false, " sid=1"},
        {"x[]y", "[", "]", 1, false, ""},
        {"x[y", "[", "]", 1, false, ""},      // right marker missing
        {"x]y[", "[", "]", 1, false, ""},     // right marker only before the left one
        {"xy", "(", ")", 1, false, ""},       // left marker missing
        {"[1][2]", "[", "]", 0, false, "1"},  // 0 and 1 both mean the beginning
        {"[1][2]", "[", "]", 2, false, "2"},
        {"[1][2]", "[", "]", 9, false, ""},
        {"<A>x</a>", "<a>", "</A>", 1, false, ""},
        {"<A>x</a>", "<a>", "</A>", 1, true, "x"},
        {"[1]", "", "]", 1, false, ""},
        // "]" (5D) as the trailing byte of a double-byte character is not a marker.
        {"[\x81]]", "[", "]", 1, false, "\x81]"},
        {VELMORA_GBK("标题《甲乙》尾"), VELMORA_GBK("《"), VELMORA_GBK("》"), 1, false,
         VELMORA_GBK("甲乙")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_between(c.text, c.left, c.right, c.start, c.ignore_case), c.expected)
            << c.text << " / " << c.left << " / " << c.right << " from " << c.start;
    }
}

// The placeholder is only a text_between convenience; the other two take
// their separators literally.
TEST(TextBetween, QuotePlaceholderOnlyInTextBetween) {
    const std::string marker = VELMORA_GBK("#引号");
    const std::string text = "k=" + marker + "v";
    EXPECT_EQ(text_left_of(text, marker), "k=");
    EXPECT_EQ(text_right_of(text, marker), "v");
    EXPECT_EQ(text_left_of("k=\"v", marker), "");
    EXPECT_EQ(text_between("url\":\"http://x\"", VELMORA_GBK("url#引号:#引号"), "\""), "http://x");
}

TEST(TextLeftOf, StartRules) {
    struct Case {
        std::string text, separator;
        int start;
        std::string expected;
    };
    const Case cases[] = {
        {"a|b|c|", "|", 0, "a"},
        {"a|b|c|", "|", 1, "a"},
        {"a|b|c|", "|", 3, "a|b"},  // first occurrence at or after position 3
        {"a|b|c|", "|", 7, ""},
        {"a|b|c|", "|", -1, "a|b|c"},  // last occurrence in the whole text
        {"a|b|c|", "|", -2, "a|b"},    // within the first 4 bytes
        {"a|b|c|", "|", -3, "a"},
        {"a|b|c|", "|", -4, "a"},
        {"a|b|c|", "|", -5, ""},
        {"a|b|c|", "|", -6, ""},    // no bytes left to search
        {"a|b|c|", "|", -100, ""},  // more cut than text: nothing, not the whole text
        {"a|b", ";", 0, ""},
        {"a|b", ";", -1, ""},
        {"", "|", 0, ""},
        {"aXbxc", "x", 0, "aXb"},
        {"a::b::c", "::", -2, "a"},  // the occurrence must lie completely within the bytes
        // 81 7C is one character: its second byte is not a separator.
        {"\x81|a|b", "|", 0, "\x81|a"},
        {"\x81|", "|", -1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_left_of(c.text, c.separator, c.start), c.expected)
            << c.text << " / " << c.separator << " from " << c.start;
    }
    EXPECT_EQ(text_left_of("aXbxc", "x", 0, true), "a");
    EXPECT_EQ(text_left_of("aXbxc", "x", -1, true), "aXb");
}

TEST(TextRightOf, StartRules) {
    struct Case {
        std::string text, separator;
        int start;
        std::string expected;
    };
    const Case cases[] = {
        {"a: b: c", ": ", 0, "c"},     // last occurrence in the whole text
        {"a: b: c", ": ", 1, "c"},     // within the first 6 bytes
        {"a: b: c", ": ", 2, "b: c"},  // ": " at 5 would end past the first 5 bytes
        {"a: b: c", ": ", 4, "b: c"},
        {"a: b: c", ": ", 6, ""},
        {"a: b: c", ": ", 7, ""},
        {"a: b: c", ": ", 100, ""},     // more cut than text: nothing, not the whole text
        {"a: b: c", ": ", -1, "b: c"},  // first occurrence from the beginning
        {"a: b: c", ": ", -3, "c"},     // first occurrence from position 3
        {"a: b: c", ": ", -6, ""},
        {"a: b", ";", 0, ""},
        {"a: b", ";", -1, ""},
        {"a|", "|", 0, ""},
        {VELMORA_GBK("甲：乙：丙"), VELMORA_GBK("："), 0, VELMORA_GBK("丙")},
        {"x|\x81|y", "|", 0, "\x81|y"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_right_of(c.text, c.separator, c.start), c.expected)
            << c.text << " / " << c.separator << " from " << c.start;
    }
    EXPECT_EQ(text_right_of("aXbxc", "x", 0, true), "c");
    EXPECT_EQ(text_right_of("aXbxc", "x", -1, true), "bxc");
}

TEST(TextsBetween, CollectsEveryPairInOrder) {
    struct Case {
        std::string text, left, right;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"ab[1]cd[2]", "[", "]", {"1", "2"}},
        {"ab[1]cd[2]e[", "[", "]", {"1", "2"}},  // a final "[" without "]" adds nothing
        {"[]x[y]", "[", "]", {"", "y"}},
        {"nothing here", "[", "]", {}},
        {"", "[", "]", {}},
        {"[1]", "", "]", {}},
        // The next left marker is searched from just after the previous one.
        {"a[b[c]", "[", "]", {"b[c", "c"}},
        {"[\x81]x]", "[", "]", {"\x81]x"}},
        {"{\"word\":\"" + VELMORA_GBK("甲") + "\"},{\"word\":\"" + VELMORA_GBK("乙") + "\"}",
         "\"word\":\"",
         "\"",
         {VELMORA_GBK("甲"), VELMORA_GBK("乙")}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(texts_between(c.text, c.left, c.right), c.expected) << c.text;
    }
}

// A left marker repeated n times before one right marker: the unbounded
// results would be n texts averaging half the page each.
TEST(TextsBetween, OverlappingMarkersStayWithinTheBudget) {
    const size_t n = 20000;
    std::string page;
    for (size_t i = 0; i < n; ++i) page += "url=http";
    page += "&amp";
    const size_t marker = std::string("url=http").size();
    const auto expected_result = [&](size_t k) {
        return page.substr((k + 1) * marker, (n - k - 1) * marker);
    };

    // What callers take: the results are those of the unbounded scan.
    const auto first_two = texts_between(page, "url=http", "&amp", {}, 2);
    ASSERT_EQ(first_two.size(), 2u);
    EXPECT_EQ(first_two[0], expected_result(0));
    EXPECT_EQ(first_two[1], expected_result(1));

    int calls = 0;
    const auto all = texts_between(page, "url=http", "&amp", [&] { ++calls; });
    size_t total = 0;
    for (size_t k = 0; k < all.size(); ++k) {
        ASSERT_EQ(all[k], expected_result(k)) << k;
        total += all[k].size();
    }
    EXPECT_LE(total, kTextsBetweenBudgetFactor * page.size());
    EXPECT_GE(all.size(), 2u);  // stops when the budget runs out, not before
    EXPECT_EQ(calls, static_cast<int>(3 * all.size()));

    // Results of an ordinary page never come near the budget.
    std::string words;
    for (int i = 0; i < 5000; ++i) words += "{\"word\":\"w" + std::to_string(i) + "\"},";
    EXPECT_EQ(texts_between(words, "\"word\":\"", "\"").size(), 5000u);
    EXPECT_EQ(texts_between(words, "\"word\":\"", "\"", {}, 3),
              (std::vector<std::string>{"w0", "w1", "w2"}));
    EXPECT_TRUE(texts_between(words, "\"word\":\"", "\"", {}, 0).empty());
}

TEST(TextsBetween, CallbackRunsThreeTimesAfterEachResult) {
    int calls = 0;
    const auto results = texts_between("[1][2][3", "[", "]", [&] { ++calls; });
    EXPECT_EQ(results, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(calls, 6);
    EXPECT_EQ(texts_between("none", "[", "]", [&] { ++calls; }), std::vector<std::string>{});
    EXPECT_EQ(calls, 6);
}

}  // namespace
}  // namespace velmora
