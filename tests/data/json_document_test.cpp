/*
 * Checks JsonDocument and JsonView with GoogleTest: path queries, rendering in the manner of
 * JavaScript's String(), GBK conversion of text read out, strict grammar, parse error records,
 * edits, merges, array operations and copies. Most tests build a document with the parsed helper
 * and compare query results with expected strings. A parse that fails leaves the document
 * answering every query as missing, so later expectations would fail rather than crash. The
 * deep-nesting test runs on a thread with a small stack to show that parsing, copying, rendering
 * and destroying do not recurse once per level. Number rendering is compared against a node
 * process when one is installed, and skipped otherwise.
 */
#include "data/json_document.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/program_text.h"
#include "net/encodings.h"
#include "platform/file_io.h"

namespace velmora {
namespace {

// VELMORA_FIXTURES is the fixture directory; callers use value_or(""), so an unreadable fixture
// parses as empty text and fails the following ASSERT instead of throwing.
std::optional<std::string> read_fixture(const char* name) {
    return read_whole_file(std::filesystem::path(VELMORA_FIXTURES) / name);
}

// The parse result is ignored on purpose; tests that need it call parse themselves, and a failed
// parse here shows up as missing values in the expectations.
JsonDocument parsed(std::string_view text) {
    JsonDocument doc = JsonDocument::create();
    doc.parse(text);
    return doc;
}

// error.syntax_valid is read instead of parse's return value, because a root of null is
// grammatical yet makes parse return false (see ParseErrorRecord).
bool syntax_valid(std::string_view text) {
    JsonDocument doc;
    JsonParseError error;
    doc.parse(text, false, &error);
    return error.syntax_valid;
}

// Runs `body` on a thread with a small stack, where recursion per nesting
// level would overflow long before the depths used below.
void run_on_small_stack(const std::function<void()>& body) {
    // The attribute object only has to live until pthread_create has copied the stack size from
    // it.
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    // 256 * 1024 bytes is 256 KiB, far below the usual default thread stack.
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
    pthread_t thread;
    // A captureless lambda converts to the plain function pointer pthread_create needs; it casts
    // the void* back to the std::function it was given.
    auto trampoline = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    // pthread_create takes a non-const void*, hence the const_cast; the trampoline only calls the
    // function and never modifies it.
    ASSERT_EQ(pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&body)),
              0);
    // Joining before returning keeps `body`, which is passed by reference, alive for as long as
    // the thread uses it.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// Paths mix dot steps, numeric index steps and bracketed names in single or double quotes; an
// empty path names the root.
TEST(JsonDocument, PathQueriesOnNestedDocument) {
    const JsonDocument doc = parsed(R"({"a":[1,2,{"b":"x"}],"c":{"d e":true,"$f_1":null}})");
    struct Case {
        const char* path;
        const char* text;
        bool exists;
    };
    // Arrays render like JavaScript's Array join: [1,2,{"b":"x"}] gives "1,2,[object Object]".
    const Case cases[] = {
        {"a[2].b", "x", true},
        {"a[2]['b']", "x", true},
        {"['a'][2][\"b\"]", "x", true},
        {"a", "1,2,[object Object]", true},
        {"a[0]", "1", true},
        {"c['d e']", "true", true},
        {"", "[object Object]", true},
        {"a[3]", "", false},      // past the end
        {"a[2].z", "", false},    // missing member
        {"z.y", "", false},       // through a missing member
        {"c.$f_1", "", false},    // null counts as missing
        {"a.b", "", false},       // member step on an array
        {"c[0]", "", false},      // index step on an object
        {"a[2].b.c", "", false},  // member step on a string
        {"a[-1]", "", false},     // malformed paths
        {"a[1", "", false},
        {"a[]", "", false},
        {"a[2]['b]", "", false},
        {".a", "", false},
        {"a..b", "", false},
        {"a[2]b", "", false},
        {"a[99999999999999999999999]", "", false},
    };
    // Each path is checked with both get_text and exists, so a failed lookup must give empty text
    // and false together.
    for (const Case& c : cases) {
        EXPECT_EQ(doc.get_text(c.path), c.text) << c.path;
        EXPECT_EQ(doc.exists(c.path), c.exists) << c.path;
    }
    // count is the element count of an array and 0 for objects, missing members and out-of-range
    // items.
    EXPECT_EQ(doc.count("a"), 3);
    EXPECT_EQ(doc.count("c"), 0);
    EXPECT_EQ(doc.count("missing"), 0);
    EXPECT_EQ(doc.count("a[9]"), 0);
}

TEST(JsonDocument, TypeCodes) {
    // A member holding null reports JsonKind::Missing, the same as a member that is not there.
    const JsonDocument doc = parsed(R"({"b":false,"n":0,"o":{},"a":[],"s":"","z":null})");
    const std::pair<const char*, JsonKind> cases[] = {
        {"b", JsonKind::Boolean}, {"n", JsonKind::Number}, {"o", JsonKind::Object},
        {"a", JsonKind::Array},   {"s", JsonKind::String}, {"z", JsonKind::Missing},
        {"q", JsonKind::Missing}, {"", JsonKind::Object},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(doc.type_of(path), type) << path;
}

TEST(JsonDocument, FailedParseLeavesEveryQueryMissing) {
    // Every iteration starts from a filled document, so these expectations show that a failed
    // parse discards the earlier tree instead of keeping it.
    for (const char* text : {"null", "{", "{\"a\":1", "", "[1,]"}) {
        JsonDocument doc = parsed(R"({"a":[1],"b":"x"})");
        EXPECT_FALSE(doc.parse(text)) << text;
        EXPECT_EQ(doc.get_text("a"), "") << text;
        EXPECT_EQ(doc.get_text("b"), "") << text;
        EXPECT_EQ(doc.get_text(""), "") << text;
        EXPECT_EQ(doc.count("a"), 0) << text;
        EXPECT_FALSE(doc.exists("")) << text;
        EXPECT_EQ(doc.type_of(""), JsonKind::Missing) << text;
        EXPECT_FALSE(doc.set_value("a", "1")) << text;  // the root is no object
    }
    // Roots other than null parse as true.
    for (const char* text : {"0", "\"\"", "false", "[]", "{}"}) {
        // Scalar roots, including false and the empty string, are accepted; only a null root makes
        // parse return false.
        EXPECT_TRUE(JsonDocument().parse(text)) << text;
    }
}

TEST(JsonDocument, RendersLikeScriptToString) {
    // The expected texts follow JavaScript's number rendering: 1e23 is at or above 1e21 and so
    // gets an exponent ("1e+23"), 0.0000001 is below 1e-6 and so gives "1e-7", 1e400 overflows to
    // Infinity, and -1e-400 underflows to negative zero, which renders as "0".
    const JsonDocument doc =
        parsed(R"({"n":1.50,"big":100000000000000000000000,"t":true,"f":false,"neg":-0,)"
               R"("small":0.0000001,"e":1E2,"nested":[1,[2,[]],null,{"x":1},"s"],"empty":[],)"
               R"("huge":1e400,"tiny":-1e-400,"minus_huge":-1e999})");
    // Tracing "nested": 1, then [2,[]] joins to "2,", null joins as empty text, and the object
    // gives "[object Object]", which yields "1,2,,,[object Object],s".
    const std::pair<const char*, const char*> cases[] = {
        {"n", "1.5"},  {"big", "1e+23"},     {"t", "true"}, {"f", "false"},
        {"neg", "0"},  {"small", "1e-7"},    {"e", "100"},  {"nested", "1,2,,,[object Object],s"},
        {"empty", ""}, {"huge", "Infinity"}, {"tiny", "0"}, {"minus_huge", "-Infinity"},
    };
    for (const auto& [path, text] : cases) EXPECT_EQ(doc.get_text(path), text) << path;
    // With the second argument true, get_text returns compact JSON instead of the joined text.
    EXPECT_EQ(doc.get_text("nested", true), R"([1,[2,[]],null,{"x":1},"s"])");
    // JSON has no literal for infinity, so the JSON text of a non-finite number is null.
    EXPECT_EQ(doc.get_json_text("huge"), "null");
    EXPECT_EQ(doc.get_number("n"), 1.5);
    // get_number does not convert booleans; true reads as 0, the same as a missing member.
    EXPECT_EQ(doc.get_number("t"), 0);
    EXPECT_EQ(doc.get_number("missing"), 0);
}

TEST(JsonDocument, UnicodeComesOutAsGbk) {
    const JsonDocument doc =
        parsed(R"({"cn":"\u4e2d\u6587","emoji":"a\ud83d\ude00b","lone":"x\ud800y","low":"\udc00",)"
               R"("pair_then_text":"\ud83d\u4e2d","nul":"a\u0000b"})");
    EXPECT_EQ(doc.get_text("cn"), VELMORA_GBK("中文"));
    // A valid surrogate pair is one character, so the emoji becomes a single "?" rather than two.
    EXPECT_EQ(doc.get_text("emoji"), "a?b");
    // A surrogate without its partner is kept as one replacement character.
    EXPECT_EQ(doc.get_text("lone"), "x?y");
    EXPECT_EQ(doc.get_text("low"), "?");
    EXPECT_EQ(doc.get_text("pair_then_text"), "?" + VELMORA_GBK("中"));
    EXPECT_EQ(doc.get_json_text("lone"), "\"x\\ufffdy\"");
    // Program text ends at its first zero byte.
    EXPECT_EQ(doc.get_text("nul"), "a");
    // The JSON text keeps the escaped zero and what follows it, unlike get_text.
    EXPECT_EQ(doc.get_json_text("nul"), "\"a\\u0000b\"");

    // GBK text in: member names and values in Chinese, reached by every step form.
    const JsonDocument gbk =
        parsed(VELMORA_GBK(R"({"数据":{"名称":"微博热搜"},"键":[{"值":"€"}]})"));
    EXPECT_EQ(gbk.get_text(VELMORA_GBK("数据.名称")), VELMORA_GBK("微博热搜"));
    EXPECT_EQ(gbk.get_text(VELMORA_GBK("['数据']['名称']")), VELMORA_GBK("微博热搜"));
    EXPECT_EQ(gbk.get_text(VELMORA_GBK("键[0].值")), "\x80");
    std::vector<std::string> names;
    // member_names returns the count and fills the vector in document order.
    EXPECT_EQ(gbk.member_names("", names), 2);
    EXPECT_EQ(names, (std::vector<std::string>{VELMORA_GBK("数据"), VELMORA_GBK("键")}));
    EXPECT_EQ(gbk.to_text(), VELMORA_GBK(R"({"数据":{"名称":"微博热搜"},"键":[{"值":"€"}]})"));
}

TEST(JsonDocument, GbkTrailByteThatLooksLikeBracketStaysInName) {
    // "癧" is B0 5B in GBK: its trailing byte is "[" and must not open a step.
    const std::string name = VELMORA_GBK("癧");
    ASSERT_EQ(name, "\xB0\x5B");
    JsonDocument doc;
    // A default-constructed document is an empty object, so set_value can add a member without a
    // parse first.
    ASSERT_TRUE(doc.set_value(name, "v"));
    EXPECT_EQ(doc.get_text(name), "v");
    EXPECT_EQ(doc.get_text("['" + name + "']"), "v");
    EXPECT_EQ(doc.to_text(), "{\"" + name + "\":\"v\"}");
}

TEST(JsonDocument, SerialiserEscapes) {
    struct Case {
        const char* json;  // one JSON string
        std::string out;   // what to_text writes for it
    };
    const Case cases[] = {
        {R"("a\"b\\c\/d")", R"("a\"b\\c/d")"},
        {R"("\b\t\n\f\r")", R"("\b\t\n\f\r")"},
        {R"("\u0001\u001f\u007f\u0080\u009f\u00ad")", R"("\u0001\u001f\u007f\u0080\u009f\u00ad")"},
        {R"("\u0600\u0604\u070f\u17b4\u17b5")", R"("\u0600\u0604\u070f\u17b4\u17b5")"},
        {R"("\u200C\u200f\u2028\u202f\u2060\u206f\uFEFF\ufff0\uffff")",
         R"("\u200c\u200f\u2028\u202f\u2060\u206f\ufeff\ufff0\uffff")"},
        // Neighbours of the escaped ranges pass through (and leave as GBK).
        {R"("\u0020~\u00a0\u00ae\u0605\u200b\u2030\u205f\u2070\ufeef\u00b7")",
         "\"" + gbk_from_utf8(" ~\u00a0\u00ae\u0605\u200b\u2030\u205f\u2070\ufeef\u00b7") + "\""},
        // U+2400 becomes a plain backslash in every rendered text.
        {R"("a\u2400n")", R"("a\n")"},
    };
    // Each string is wrapped in an array so that the whole to_text output can be compared.
    for (const Case& c : cases) {
        JsonDocument doc;
        ASSERT_TRUE(doc.parse(std::string("[") + c.json + "]")) << c.json;
        EXPECT_EQ(doc.to_text(), "[" + c.out + "]") << c.json;
    }
    // In C++ source "a\\b" is three bytes; the single backslash is what U+2400 becomes.
    EXPECT_EQ(parsed(R"({"k":"a\u2400b"})").get_text("k"), "a\\b");
}

// A character GBK lacks leaves a "?" in the text read out; default-ignorable
// characters used to vanish.
TEST(JsonDocument, CharactersGbkLacksAreReplacedNotDropped) {
    // Default-ignorable characters such as zero-width space, word joiner, BOM and soft hyphen are
    // each expected as one "?"; the heart followed by a variation selector gives two.
    const JsonDocument doc =
        parsed(R"({"zw":"a\u200bb","wj":"a\u2060b","bom":"\ufeffa","shy":"a\u00adb",)"
               R"("heart":"\u2764\ufe0f","face":"\ud83d\ude00","pair":["\u200d","x\u200d"]})");
    const std::pair<const char*, const char*> cases[] = {
        {"zw", "a?b"},   {"wj", "a?b"}, {"bom", "?a"},    {"shy", "a?b"},
        {"heart", "??"}, {"face", "?"}, {"pair", "?,x?"},
    };
    for (const auto& [path, text] : cases) EXPECT_EQ(doc.get_text(path), text) << path;
    std::vector<std::string> names;
    // Member names go through the same conversion, so a name made only of U+200B reads back as
    // "?".
    ASSERT_EQ(parsed("{\"\\u200b\":1}").member_names("", names), 1);
    EXPECT_EQ(names[0], "?");
}

// JSONTestSuite's n_structure_U+2060_word_joined and
// n_structure_whitespace_U+2060_word_joiner: U+2060 between tokens is no
// white space. The reply reaches the parser as program text.
TEST(JsonDocument, WordJoinerBetweenTokensIsRejected) {
    // The word joiner is written here as raw UTF-8 bytes and converted to program text before
    // parsing, which is the form a reply takes.
    for (const char* utf8 :
         {"[\xE2\x81\xA0]", "[1\xE2\x81\xA0]", "\xE2\x81\xA0[]", "{\"a\":\xE2\x81\xA0 1}"}) {
        JsonDocument doc;
        EXPECT_FALSE(doc.parse(utf8_to_text(utf8))) << utf8;
        // count("") being 0 confirms that nothing of a rejected text stays behind.
        EXPECT_EQ(doc.count(""), 0) << utf8;
    }
    // Inside a string the same character is ordinary content, so the parse succeeds.
    EXPECT_TRUE(JsonDocument().parse(utf8_to_text("[\"\xE2\x81\xA0\"]")));
}

TEST(JsonDocument, ToTextIsCompactAndKeepsMemberOrder) {
    const char* text =
        "{ \"z\" : 1 ,\n\t\"a\":[ true , false , null ,{} , [ ] ],\r\n \"m\":-2.5e-3 }";
    // Input white space is dropped and -2.5e-3 is written as -0.0025, the JavaScript form of the
    // number.
    EXPECT_EQ(parsed(text).to_text(), R"({"z":1,"a":[true,false,null,{},[]],"m":-0.0025})");
    EXPECT_EQ(JsonDocument().to_text(), "{}");
    // A name given twice keeps its first place and its last value.
    EXPECT_EQ(parsed(R"({"a":1,"b":2,"a":3})").to_text(), R"({"a":3,"b":2})");
    std::string many = "{";
    // Forty members cycle through k0..k19, so each of these names appears twice; k3 is written at
    // i = 3 and i = 23, and the last value wins, giving "23". The 20 names plus "end" make 21.
    for (int i = 0; i < 40; ++i)
        many += "\"k" + std::to_string(i % 20) + "\":" + std::to_string(i) + ",";
    many += "\"end\":0}";
    const JsonDocument dup = parsed(many);
    std::vector<std::string> names;
    EXPECT_EQ(dup.member_names("", names), 21);
    EXPECT_EQ(dup.get_text("k3"), "23");
}

// Objects large enough to get a name index answer like small ones, also
// after edits, in copies and for names GBK spells with double-byte characters.
TEST(JsonDocument, LargeObjectsFindEveryMemberAfterEdits) {
    std::string text = "{";
    // Because 7 and 300 share no factor, (i * 7) % 300 visits every name m0..m299 once, in
    // shuffled order; i = 0 gives m0 first, and m7 comes at i = 1.
    for (int i = 0; i < 300; ++i)
        text += "\"m" + std::to_string((i * 7) % 300) + "\":" + std::to_string(i) + ",";
    text += "\"" + VELMORA_GBK("名") + "\":\"cn\",\"m5\":\"last\"}";
    JsonDocument doc = parsed(text);
    std::vector<std::string> names;
    // The count is 301, not 302, because the trailing "m5" repeats an existing name: it keeps its
    // first position and takes the value "last".
    ASSERT_EQ(doc.member_names("", names), 301);
    EXPECT_EQ(names[0], "m0");
    EXPECT_EQ(doc.get_text("m7"), "1");
    EXPECT_EQ(doc.get_text("m5"), "last");  // first place, last value
    EXPECT_EQ(doc.get_text(VELMORA_GBK("名")), "cn");
    EXPECT_FALSE(doc.exists("m300"));
    // "m" and "m300" are a prefix of many names and one step past the range, yet neither exists.
    EXPECT_FALSE(doc.exists("m"));

    ASSERT_TRUE(doc.set_value("added", "a"));
    ASSERT_TRUE(doc.set_value("m7", "changed"));
    ASSERT_TRUE(doc.delete_member("m14"));
    // Merging at the root with is_json true adds "merged" and overwrites the "a" stored in "added"
    // with "b".
    ASSERT_TRUE(doc.set_value("", R"({"merged":1,"added":"b"})", true));
    const JsonDocument copy = doc;
    for (const JsonDocument* d : {&std::as_const(doc), &copy}) {
        EXPECT_EQ(d->get_text("added"), "b");
        EXPECT_EQ(d->get_text("m7"), "changed");
        EXPECT_FALSE(d->exists("m14"));
        // m28 was written at i = 4, since 4 * 7 = 28, and m21 at i = 3; m14 (i = 2) was deleted.
        // The count of 302 is 301 plus "added" and "merged" minus "m14".
        EXPECT_EQ(d->get_text("m28"), "4");
        EXPECT_EQ(d->get_text("merged"), "1");
        EXPECT_EQ(d->get_text("m21"), "3");
        EXPECT_EQ(d->member_names("", names), 302);
    }
    // document_at("") copies the whole tree, so it answers like the original.
    EXPECT_EQ(doc.document_at("").get_text("m299"), doc.get_text("m299"));
}

// A view answers every query relative to its value, as the full path from
// the root does.
TEST(JsonDocument, ViewsQueryRelativeToTheirValue) {
    const JsonDocument doc =
        parsed(R"({"list":[{"t":"a","n":1,"o":{"x":[5,6]}},{"t":"b"},null,3],"s":"x"})");
    const JsonView list = doc.view("list");
    ASSERT_EQ(list.count(), 4);
    EXPECT_EQ(list.type_of(), JsonKind::Array);
    // item(0) gives a view of the first array element, and paths passed to it start there.
    const JsonView first = list.item(0);
    EXPECT_EQ(first.get_text("t"), "a");
    EXPECT_EQ(first.get_number("n"), 1);
    EXPECT_EQ(first.count("o.x"), 2);
    EXPECT_EQ(first.get_text("o.x[1]"), "6");
    EXPECT_EQ(first.at("o").get_text("['x']", true), "[5,6]");
    EXPECT_EQ(first.get_text("", true), R"({"t":"a","n":1,"o":{"x":[5,6]}})");
    EXPECT_EQ(list.item(1).get_text("t"), "b");
    EXPECT_EQ(list.item(3).get_text(), "3");
    // Views of nothing: past the end, a null item, an unresolved path, a scalar.
    for (const JsonView& missing : {list.item(4), list.item(-1), list.item(2), doc.view("nope"),
                                    doc.view("s").item(0), first.at("t.u"), JsonView()}) {
        EXPECT_FALSE(missing.exists());
        EXPECT_EQ(missing.type_of(), JsonKind::Missing);
        EXPECT_EQ(missing.get_text(), "");
        EXPECT_EQ(missing.count(), 0);
        EXPECT_EQ(missing.item(0).get_text(), "");
    }
    // Fixture replies: every entry read through a view equals the full path.
    JsonDocument weibo;
    // The fixture is read as UTF-8 and converted with utf8_to_text before parsing, as a reply
    // would be.
    ASSERT_TRUE(weibo.parse(utf8_to_text(read_fixture("weibo_hot.json").value_or(""))));
    const JsonView group = weibo.view("cards[0]['card_group']");
    ASSERT_GT(group.count(), 0);
    // Each item read through the view is compared with the same value reached by its full path
    // from the root.
    for (int i = 0; i < group.count(); ++i) {
        const std::string path = "cards[0]['card_group'][" + std::to_string(i) + "]";
        EXPECT_EQ(group.item(i).get_text("desc"), weibo.get_text(path + ".desc")) << i;
        EXPECT_EQ(group.item(i).get_text("icon"), weibo.get_text(path + ".icon")) << i;
    }
}

TEST(JsonDocument, TextValueKeepsBackslashUnescaped) {
    JsonDocument doc;
    ASSERT_TRUE(doc.set_value("p", "C:\\dir"));
    ASSERT_TRUE(doc.set_value("u", "\\u4e2d"));
    EXPECT_EQ(doc.to_text(), R"({"p":"C:\dir","u":"\u4e2d"})");
    EXPECT_EQ(doc.get_text("p"), "C:\\dir");
    // The single backslash makes the text read back as the escape it spells.
    JsonDocument back;
    ASSERT_TRUE(back.parse("{\"u\":" + doc.get_json_text("u") + "}"));
    EXPECT_EQ(back.get_text("u"), VELMORA_GBK("中"));
    // A trailing backslash after a GBK character is an ordinary backslash and is kept.
    ASSERT_TRUE(doc.set_value("g", VELMORA_GBK("表\\")));
    EXPECT_EQ(doc.get_text("g"), VELMORA_GBK("表\\"));
    // A 5C byte that is the trailing byte of a GBK character is no backslash.
    ASSERT_TRUE(doc.set_value("h", "\x81\x5C"));
    EXPECT_EQ(doc.get_text("h"), "\x81\x5C");
    EXPECT_EQ(doc.get_json_text("h"), "\"\x81\x5C\"");
}

TEST(JsonDocument, SetValueAndExpression) {
    // The cases run in order on one document, so each one sees the edits before it; "list" is
    // [0,1,2] after the third case appends.
    JsonDocument doc = parsed(R"({"o":{"s":"x","n":1,"in":{"a":1},"arr":[1]},"list":[0,1]})");
    struct Case {
        const char* path;
        const char* value;
        bool is_json;
        bool ok;
        const char* path_after;
        const char* json_after;  // get_json_text of path_after
    };
    // Merging with is_json true adds new members, merges nested objects and appends array
    // elements, as the "in" and "arr" results show; a plain value such as "s" is overwritten.
    const Case cases[] = {
        {"new", "v", false, true, "new", R"("v")"},
        {"new", "[1,2]", true, true, "new", "[1,2]"},     // replaced: not an object
        {"list[2]", "2", true, true, "list", "[0,1,2]"},  // one past the end appends
        {"list[5]", "5", true, false, "list", "[0,1,2]"},
        {"list[0]", "", true, true, "list", "[{},1,2]"},  // "" means {}
        {"missing.x", "1", false, false, "missing", ""},  // steps before the last must resolve
        {"o.s.x", "1", false, false, "o.s", R"("x")"},
        {"o", R"({"s":"y","t":true})", true, true, "o",
         R"({"s":"y","n":1,"in":{"a":1},"arr":[1],"t":true})"},
        {"o", R"({"in":{"b":2},"arr":[2,3]})", true, true, "o",
         R"({"s":"y","n":1,"in":{"a":1,"b":2},"arr":[1,2,3],"t":true})"},
        // A number member stops the merge; what came before it stays merged.
        {"o", R"({"u":1,"n":2,"v":3})", true, false, "o",
         R"({"s":"y","n":1,"in":{"a":1,"b":2},"arr":[1,2,3],"t":true,"u":1})"},
        {"o", "5", true, false, "o.u", "1"},  // nothing to merge from a number
        {"o", "{bad", true, false, "o.u", "1"},
        {"o.arr", R"({"x":1})", true, true, "o.arr", R"({"x":1})"},  // no object: replaced
        {"['q r']", "1", true, true, "['q r']", "1"},
    };
    for (const Case& c : cases) {
        // The streamed path and value label any failing case.
        EXPECT_EQ(doc.set_value(c.path, c.value, c.is_json), c.ok) << c.path << " = " << c.value;
        EXPECT_EQ(doc.get_json_text(c.path_after), c.json_after) << c.path << " = " << c.value;
    }

    JsonDocument expr;
    // set_expression replaces the value at the path instead of merging into it.
    EXPECT_TRUE(expr.set_expression("a", R"({"b":[1]})"));
    EXPECT_TRUE(expr.set_expression("a", R"({"c":2})"));  // stored, not merged
    EXPECT_FALSE(expr.set_expression("a", ""));
    EXPECT_FALSE(expr.set_expression("a", "[1,]"));
    // The parent "x" does not exist, so nothing is stored.
    EXPECT_FALSE(expr.set_expression("x.y", "1"));
    EXPECT_EQ(expr.to_text(), R"({"a":{"c":2}})");
    // An empty path replaces the whole root, even with a non-object.
    EXPECT_TRUE(expr.set_expression("", "[7]"));
    EXPECT_EQ(expr.to_text(), "[7]");
    EXPECT_TRUE(expr.set_value("", "", true));  // the root is no object: replaced by {}
    EXPECT_EQ(expr.to_text(), "{}");
}

TEST(JsonDocument, ArrayOperations) {
    // array_item_text takes the index first and the path second; with a third argument of true it
    // returns JSON text.
    JsonDocument doc = parsed(R"({"a":[1,"two",{"x":[3]}],"s":"text"})");
    EXPECT_EQ(doc.array_item_text(1, "a"), "two");
    EXPECT_EQ(doc.array_item_text(2, "a", true), R"({"x":[3]})");
    EXPECT_EQ(doc.array_item_text(3, "a"), "");
    EXPECT_EQ(doc.array_item_text(-1, "a"), "");
    EXPECT_EQ(doc.item_document_at(2, "a").get_text("x[0]"), "3");
    // item_document_at with an index out of range gives a document in which even the root does not
    // exist.
    EXPECT_FALSE(doc.item_document_at(9, "a").exists(""));

    // set_array_item only replaces existing items; index 3 (the length) and a path to a string
    // both fail.
    EXPECT_TRUE(doc.set_array_item(1, "a", "2", true));
    EXPECT_TRUE(doc.set_array_item(0, "a", "one"));
    EXPECT_FALSE(doc.set_array_item(3, "a", "x"));
    EXPECT_FALSE(doc.set_array_item(0, "s", "x"));
    EXPECT_EQ(doc.get_json_text("a"), R"(["one",2,{"x":[3]}])");

    EXPECT_TRUE(doc.append("a", "last"));
    // With the fourth argument true the value is placed at the front, as the 0 at the start of the
    // expected array shows.
    EXPECT_TRUE(doc.append("a", "0", true, true));
    EXPECT_EQ(doc.get_json_text("a"), R"([0,"one",2,{"x":[3]},"last"])");
    // A member that is not an array is replaced by a new array holding the value, so "s" becomes
    // [[1]].
    EXPECT_TRUE(doc.append("s", "[1]", true));  // not an array: replaced by one
    EXPECT_TRUE(doc.append("fresh", "v"));      // missing: created
    // A path whose parent is missing cannot be created, and invalid JSON with is_json true is
    // refused.
    EXPECT_FALSE(doc.append("no.such", "v"));
    EXPECT_FALSE(doc.append("a", "{", true));
    EXPECT_EQ(doc.get_json_text("s"), "[[1]]");
    EXPECT_EQ(doc.get_json_text("fresh"), R"(["v"])");

    // Removing index 1 drops "one"; indexes past the end, negative indexes and missing arrays
    // fail.
    EXPECT_TRUE(doc.remove_array_item(1, "a"));
    EXPECT_FALSE(doc.remove_array_item(4, "a"));
    EXPECT_FALSE(doc.remove_array_item(-1, "a"));
    EXPECT_FALSE(doc.remove_array_item(0, "missing"));
    EXPECT_EQ(doc.get_json_text("a"), R"([0,2,{"x":[3]},"last"])");
}

TEST(JsonDocument, MembersNumbersAndCopies) {
    JsonDocument doc = parsed(R"({"a":{"b":1,"c":2},"arr":[1]})");
    // delete_member removes only object members; a second delete, an array item and the root all
    // fail.
    EXPECT_TRUE(doc.delete_member("a.b"));
    EXPECT_FALSE(doc.delete_member("a.b"));
    EXPECT_FALSE(doc.delete_member("arr[0]"));
    EXPECT_FALSE(doc.delete_member(""));
    EXPECT_FALSE(doc.delete_member("x.y"));
    EXPECT_EQ(doc.to_text(), R"({"a":{"c":2},"arr":[1]})");

    // 0.1 + 0.2 is not exactly 0.3, and its shortest round-trip text is 0.30000000000000004.
    EXPECT_TRUE(doc.set_number("a.n", 0.1 + 0.2));
    EXPECT_TRUE(doc.set_number("arr[0]", std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(doc.set_number("x.y", 1));
    EXPECT_EQ(doc.get_text("a.n"), "0.30000000000000004");
    EXPECT_EQ(doc.get_number("a.n"), 0.1 + 0.2);
    EXPECT_EQ(doc.get_text("arr[0]"), "NaN");
    // NaN reads as "NaN" through get_text but is written as null in JSON text.
    EXPECT_EQ(doc.get_json_text("arr"), "[null]");

    std::vector<std::string> names{"stale"};
    // The vector's stale entry is cleared before it is filled; for an array the count is 0 and the
    // vector ends empty.
    EXPECT_EQ(doc.member_names("a", names), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"c", "n"}));
    EXPECT_EQ(doc.member_names("arr", names), 0);
    EXPECT_TRUE(names.empty());

    // Copies are independent of the original.
    JsonDocument part = doc.document_at("a");
    JsonDocument whole = doc;
    EXPECT_TRUE(part.set_value("c", "changed"));
    EXPECT_TRUE(whole.clear());
    EXPECT_EQ(whole.to_text(), "{}");
    EXPECT_EQ(doc.get_text("a.c"), "2");
    EXPECT_EQ(part.to_text(), R"({"c":"changed","n":0.30000000000000004})");
    EXPECT_FALSE(doc.document_at("missing").exists(""));

    JsonDocument moved = std::move(part);
    EXPECT_EQ(moved.get_text("c"), "changed");
    // The moved-from document reads as an empty object and can still be edited.
    EXPECT_EQ(part.to_text(), "{}");  // NOLINT(bugprone-use-after-move): reads as empty
    EXPECT_TRUE(part.set_value("k", "v"));
    EXPECT_EQ(part.get_text("k"), "v");
}

TEST(JsonDocument, AllValues) {
    // The bracketed text inside "sep" is treated by all_values as a separator.
    const JsonDocument doc =
        parsed(VELMORA_GBK(R"({"s":"a","n":2,"z":null,"o":{"deep":"d","arr":[true,[3]]},"b":false,)"
                           R"("sep":"x[2020年7月20日20时0分0秒]y","e":""})"));
    std::vector<std::string> values{"stale"};
    // The separator inside a value splits it; the empty last value gives no entry.
    EXPECT_EQ(doc.all_values("", values), 5);
    EXPECT_EQ(values, (std::vector<std::string>{"a", "2", "false", "x", "y"}));
    // With recursion, "d", "true" and "3" from inside "o" join in document order, giving 8.
    EXPECT_EQ(doc.all_values("", values, true), 8);
    EXPECT_EQ(values, (std::vector<std::string>{"a", "2", "d", "true", "3", "false", "x", "y"}));
    // Non-recursive at "o.arr", only true counts; the nested [3] is skipped.
    EXPECT_EQ(doc.all_values("o.arr", values), 1);
    EXPECT_EQ(doc.all_values("s", values), 0);
    EXPECT_EQ(doc.all_values("missing", values), 0);
    EXPECT_TRUE(values.empty());
}

TEST(JsonDocument, StrictGrammar) {
    // Lone or reversed surrogate escapes and a number too large for a double (1e400) are all
    // grammatical.
    const char* valid[] = {
        "[]",
        "{}",
        " [1] ",
        "\t\r\n[\t\r\n1\t\r\n]\t\r\n",
        "0",
        "-0",
        "-0.0e-0",
        "1E+2",
        "1e-2",
        "123456789012345678901234567890",
        "\"\"",
        "\"\\u0000\"",
        "\"\\uD834\\uDd1e\"",
        "\"\x7F\"",
        R"({"":0})",
        R"({"a":{"b":[{"c":[]}]}})",
        "[\"\\/\\\\\\\"\"]",
        "true",
        "null",
        "[-1.5e10,0.5,1e400]",
        "\"\\ud800\"",
        "\"\\udc00\\ud800\"",
    };
    for (const char* text : valid) EXPECT_TRUE(syntax_valid(text)) << text;

    // White space is limited to space, tab, CR and LF, so a leading \f, a trailing \v and GBK
    // bytes outside a string are rejected.
    const char* invalid[] = {
        "",
        " ",
        "[",
        "]",
        "[1,]",
        "[,1]",
        "[1 2]",
        "{\"a\":1,}",
        "{,}",
        "{\"a\"}",
        "{\"a\" 1}",
        "{'a':1}",
        "['a']",
        "{a:1}",
        "[1]x",
        "[1][2]",
        "[1] // c",
        "/* c */ [1]",
        "[1]#",
        "01",
        "-01",
        "1.",
        ".5",
        "-",
        "+1",
        "1e",
        "1e+",
        "0x10",
        "Infinity",
        "NaN",
        "-Infinity",
        "[1.e1]",
        "tru",
        "True",
        "nul",
        "[\"a\tb\"]",
        "[\"a\nb\"]",
        "[\"\x01\"]",
        "[\"\\x41\"]",
        "[\"\\u12\"]",
        "[\"\\uZZZZ\"]",
        "[\"\\ud800\\u12\"]",
        "[\"\\\"]",
        "[\"abc",
        "\"\\",
        "\f[1]",
        "[1]\v",
        "\xA1\xA1[1]",
        "{\"a\":1 \"b\":2}",
        "[[]",
        "[]]",
        "{\"a\":}",
        "{1:1}",
        "[\"a\"\"b\"]",
    };
    for (const char* text : invalid) EXPECT_FALSE(syntax_valid(text)) << text;

    // A zero byte ends no JSON text: what follows it is not thrown away.
    EXPECT_FALSE(syntax_valid(std::string("123\0", 4)));
    EXPECT_FALSE(syntax_valid(std::string("[1]\0]", 5)));
    EXPECT_FALSE(syntax_valid(std::string("[\"a\0\"]", 6)));
}

TEST(JsonDocument, ParseErrorRecord) {
    JsonDocument doc;
    JsonParseError error;
    // The second line starts with a space; the two GBK bytes of the name count as one character.
    EXPECT_FALSE(doc.parse(VELMORA_GBK("{\"a\":1,\n \"中\": tru}"), false, &error));
    EXPECT_FALSE(error.syntax_valid);
    EXPECT_NE(error.number, 0);
    EXPECT_EQ(error.source, "JsonDocument");
    EXPECT_FALSE(error.description.empty());
    // Columns are 1-based characters: space, quote, name, quote, colon and space put "t" at column
    // 7, and error.text holds the rest of the input from there.
    EXPECT_EQ(error.line, 2);
    EXPECT_EQ(error.column, 7);
    EXPECT_EQ(error.text, "tru}");

    // A null root makes parse return false while the record reports valid syntax and error number
    // 0.
    EXPECT_FALSE(doc.parse("null", false, &error));
    EXPECT_TRUE(error.syntax_valid);
    EXPECT_EQ(error.number, 0);
    EXPECT_TRUE(doc.parse("[1]", false, &error));
    EXPECT_TRUE(error.syntax_valid);
}

TEST(JsonDocument, DeepNestingNeedsNoStack) {
    // kJsonMaxDepth levels are allowed; one more fails.
    constexpr size_t kDepth = kJsonMaxDepth;
    run_on_small_stack([&] {
        JsonDocument doc;
        JsonParseError error;
        // Exactly kDepth opening brackets that are never closed fail as a syntax error, not as a
        // depth error.
        EXPECT_FALSE(doc.parse(std::string(kDepth, '['), false, &error));
        EXPECT_FALSE(error.syntax_valid);
        EXPECT_FALSE(doc.parse(std::string(kDepth, '{')));

        // One level more than the limit is a clean failure, however the text
        // goes on: a reply of megabytes of "[" costs nothing.
        for (const std::string& text :
             {std::string(kDepth + 1, '[') + std::string(kDepth + 1, ']'),
              std::string(kDepth + 1, '[') + "1" + std::string(kDepth + 1, ']'),
              std::string(20'000'000, '[')}) {
            EXPECT_FALSE(doc.parse(text, false, &error));
            // The error is reported at the first bracket past the limit (column kDepth + 1) even
            // for 20 million brackets, so parsing stops there instead of reading on.
            EXPECT_EQ(error.description, "nesting too deep");
            EXPECT_EQ(error.column, static_cast<int>(kDepth) + 1);
            EXPECT_FALSE(doc.exists(""));
        }

        // A string at the maximum depth parses, reads back through the root path, and round-trips
        // through to_text and a copy.
        const std::string arrays = std::string(kDepth, '[') + "\"x\"" + std::string(kDepth, ']');
        ASSERT_TRUE(doc.parse(arrays));
        EXPECT_EQ(doc.get_text(""), "x");
        EXPECT_EQ(doc.to_text(), arrays);
        JsonDocument copy = doc;
        EXPECT_EQ(copy.get_json_text(""), arrays);
        std::vector<std::string> values;
        // Recursive all_values walks all kDepth levels and finds the one string.
        EXPECT_EQ(copy.all_values("", values, true), 1);

        std::string objects;
        for (size_t i = 0; i < kDepth; ++i) objects += "{\"a\":";
        objects += "1" + std::string(kDepth, '}');
        ASSERT_TRUE(doc.parse(objects));
        EXPECT_EQ(doc.to_text(), objects);
        // Merging a deep object into a deep object walks down the whole chain.
        EXPECT_FALSE(doc.set_value("", objects, true));  // ends on the number at the bottom
        // document_at copies a deep subtree; three levels below the root, "a.a" still exists
        // inside the copy.
        JsonDocument part = doc.document_at("a.a.a");
        EXPECT_TRUE(part.exists("a.a"));
        // Every tree above is destroyed on this small stack as the lambda ends.
    });
}

// Runs node and returns its output lines, or nothing when node is unavailable.
std::vector<std::string> node_lines(const std::string& script) {
    // The script is wrapped in single quotes for the shell, so it must not contain one; the number
    // literals built here never do.
    std::vector<std::string> lines;
    // stderr is discarded, so a missing node shows only as a non-zero exit status.
    const std::string command = "node -e '" + script + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return lines;
    char buffer[256];
    std::string line;
    // fgets reads at most 255 bytes at a time, so a longer line is joined across calls until its
    // newline arrives.
    while (fgets(buffer, sizeof buffer, pipe)) {
        line += buffer;
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            lines.push_back(line);
            line.clear();
        }
    }
    // Any failure of the command, including node not being found, clears the result so the caller
    // skips instead of comparing.
    if (pclose(pipe) != 0) lines.clear();
    return lines;
}

std::string js_literal(double value) {
    // NaN and the infinities have no numeric literal; their JavaScript names are used instead.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    char buffer[40];
    // 17 significant digits are enough to round-trip any double, so node reads back exactly the
    // same value.
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

TEST(JsonDocument, NumbersMatchEcmaScript) {
    // The values cover the switch to exponent form at 1e21 and below 1e-6, subnormals down to
    // 5e-324, the largest double, integers past 2^53 and sums with rounding error.
    const double values[] = {
        0.0,
        -0.0,
        1,
        -1,
        1.5,
        0.1,
        0.2,
        0.1 + 0.2,
        1.0 / 3,
        2.0 / 3,
        100,
        123456789,
        1e20,
        1e21,
        1.5e21,
        123456789012345680000.0,
        999999999999999900000.0,
        1e-6,
        1e-7,
        1.5e-7,
        0.000001234,
        0.0000001234,
        5e-324,
        2.2250738585072014e-308,
        1.7976931348623157e308,
        9007199254740993.0,
        9007199254740992.0,
        4.35,
        0.3,
        1e23,
        5e-7,
        123e-20,
        -123.456,
        1e100,
        1.2345678901234567e-5,
        25,
        1e15,
        1e16,
        1e17,
        144115188075855870.0,
        0.5e-6,
        std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        -5e-324,
        3.0e-324,
        4.9406564584124654e-324 * 3,
    };
    std::string script = "for (const x of [";
    for (double value : values) script += js_literal(value) + ",";
    script += "]) console.log(String(x))";
    const std::vector<std::string> expected = node_lines(script);
    // With no output from node there is nothing to compare, and the test is skipped.
    if (expected.empty()) GTEST_SKIP() << "node is not available";
    // node prints one line per value; a different count means the script or the output was
    // misread.
    ASSERT_EQ(expected.size(), std::size(values));
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(ecmascript_number_text(values[i]), expected[i]) << js_literal(values[i]);
        // The same through a parsed document (non-finite numbers cannot be written in JSON).
        if (std::isfinite(values[i])) {
            // Parsing the literal checks the same rendering after a round trip through the parser;
            // for -0 the input "[-0]" should read back as "0".
            EXPECT_EQ(parsed("[" + js_literal(values[i]) + "]").get_text("[0]"), expected[i]);
        }
    }
}

}  // namespace
}  // namespace velmora
