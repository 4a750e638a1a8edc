/*
 * Tests IniFile, which parses sectioned key=value text with from_text or load, looks names up with
 * value and has_value, edits the text in place with set_value and writes it back with to_text or
 * save, always with CRLF line ends. The tests check that lookups ignore ASCII case and surrounding
 * blanks but compare double-byte GBK names exactly, and that the first occurrence of a key wins.
 * Lines the reader does not understand must survive a rewrite byte for byte. Any name or value
 * that would not read back as written is refused by set_value, leaving the text unchanged. A
 * missing file or a folder loads as empty.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "data/program_text.h"
#include "platform/file_io.h"
#include "support/temp_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

using IniFileTest = TempFolderTest;

TEST_F(IniFileTest, SaveAndLoadRoundTrip) {
    const fs::path path = folder_ / "soft.ini";
    IniFile file;
    ASSERT_TRUE(file.set_value(VELMORA_GBK("版本"), VELMORA_GBK("本地版本号"), "1.2"));
    ASSERT_TRUE(file.set_value(VELMORA_GBK("版本"), "other", VELMORA_GBK("中文值")));
    ASSERT_TRUE(file.set_value("second", "k", ""));
    ASSERT_TRUE(file.save(path));
    // Sections and keys come out in the order they were first set, each line ending in CRLF, and
    // an empty value still writes its key followed by =.
    EXPECT_EQ(read_whole_file(path),
              VELMORA_GBK("[版本]\r\n本地版本号=1.2\r\nother=中文值\r\n[second]\r\nk=\r\n"));

    const IniFile loaded = IniFile::load(path);
    EXPECT_EQ(loaded.value(VELMORA_GBK("版本"), VELMORA_GBK("本地版本号")), "1.2");
    EXPECT_EQ(loaded.value(VELMORA_GBK("版本"), "other"), VELMORA_GBK("中文值"));
    EXPECT_TRUE(loaded.has_value("second", "k"));
    // A key that is present with an empty value returns "" rather than the fallback; only a
    // missing key or section gives the fallback.
    EXPECT_EQ(loaded.value("second", "k", "fallback"), "");
    EXPECT_FALSE(loaded.has_value("second", "missing"));
    EXPECT_EQ(loaded.value("second", "missing", "fallback"), "fallback");
    EXPECT_EQ(loaded.value("nosuch", "k", "fallback"), "fallback");
}

TEST_F(IniFileTest, MissingOrUnreadableFileReadsAsEmpty) {
    const IniFile missing = IniFile::load(folder_ / "missing.ini");
    EXPECT_EQ(missing.to_text(), "");
    EXPECT_EQ(missing.value("a", "b", "x"), "x");
    // A folder in place of the file.
    EXPECT_EQ(IniFile::load(folder_).to_text(), "");
    // Saving into a folder that does not exist fails without creating it.
    EXPECT_FALSE(missing.save(folder_ / "no" / "such.ini"));
    // The failed save must not have created the missing parent folder.
    EXPECT_FALSE(fs::exists(folder_ / "no"));
}

TEST(IniFile, NamesIgnoreAsciiCaseAndBlanksFirstOccurrenceWins) {
    // The first line precedes any header, so it belongs to no section and cannot be found even
    // under an empty section name. Blanks and tabs around headers, keys and values are trimmed,
    // and the later weibo_api lines, including the one under the repeated [endpoints] header, lose
    // to the first.
    const IniFile file = IniFile::from_text(
        "ignored=before any section\n"
        "  [Endpoints]  \n"
        "  Weibo_API =  first value  \n"
        "weibo_api=second\n"
        "\tspaced key\t=\tv\t\n"
        "[endpoints]\n"
        "weibo_api=third\n"
        "later=from the second block\n");
    EXPECT_EQ(file.value("ENDPOINTS", "WEIBO_api"), "first value");
    EXPECT_EQ(file.value(" endpoints ", " weibo_api "), "first value");
    EXPECT_EQ(file.value("endpoints", "spaced key"), "v");
    // A repeated header adds its new keys to the same section instead of starting a fresh one.
    EXPECT_EQ(file.value("endpoints", "later"), "from the second block");
    EXPECT_FALSE(file.has_value("endpoints", "ignored"));
    EXPECT_FALSE(file.has_value("", "ignored"));
}

TEST(IniFile, DoubleByteNamesCompareExactly) {
    // 癆 is B0 41 and 癮 is B0 61: their trailing bytes are "A" and "a", yet
    // they are different characters.
    IniFile file = IniFile::from_text(VELMORA_GBK("[癆]\r\n癆=1\r\n"));
    EXPECT_EQ(file.value(VELMORA_GBK("癆"), VELMORA_GBK("癆")), "1");
    // If case folding reached the trailing byte of a double-byte character, these lookups would
    // match; both must fail, for the section name and for the key.
    EXPECT_FALSE(file.has_value(VELMORA_GBK("癮"), VELMORA_GBK("癆")));
    EXPECT_FALSE(file.has_value(VELMORA_GBK("癆"), VELMORA_GBK("癮")));
    // This adds a second key beside the first rather than overwriting it.
    ASSERT_TRUE(file.set_value(VELMORA_GBK("癆"), VELMORA_GBK("癮"), "2"));
    EXPECT_EQ(file.value(VELMORA_GBK("癆"), VELMORA_GBK("癆")), "1");
    EXPECT_EQ(file.value(VELMORA_GBK("癆"), VELMORA_GBK("癮")), "2");
}

TEST(IniFile, RewritingKeepsCommentsAndOtherLines) {
    IniFile file = IniFile::from_text(
        "; written by hand\r\n"
        "[a]\r\n"
        "x = 1 ; not a comment\r\n"
        "garbage line\r\n"
        "Y=2\r\n"
        "y=shadowed\r\n"
        "\r\n"
        "; about b\r\n"
        "[b]\r\n"
        "z=3\r\n");
    ASSERT_TRUE(file.set_value("A", "y", "changed"));  // replaces the first Y in place
    ASSERT_TRUE(file.set_value("a", "new", "4"));      // after the last entry of [a]
    ASSERT_TRUE(file.set_value("c", "k", "5"));        // a new section at the end
    // The comment, the unparsed garbage line and the shadowed duplicate all stay where they were,
    // and the new [a] key goes after the last entry, before the blank line that precedes "; about
    // b".
    EXPECT_EQ(file.to_text(),
              "; written by hand\r\n"
              "[a]\r\n"
              "x = 1 ; not a comment\r\n"
              "garbage line\r\n"
              "y=changed\r\n"
              "y=shadowed\r\n"
              "new=4\r\n"
              "\r\n"
              "; about b\r\n"
              "[b]\r\n"
              "z=3\r\n"
              "[c]\r\n"
              "k=5\r\n");
    // Only a line that starts with ; is a comment, so a semicolon after = stays part of the value,
    // with the surrounding blanks trimmed.
    EXPECT_EQ(file.value("a", "x"), "1 ; not a comment");

    // A section without entries gets its first key right after the header.
    IniFile empty_section = IniFile::from_text("[s]\n; note\n[t]\nk=v\n");
    ASSERT_TRUE(empty_section.set_value("s", "k", "w"));
    // The note line is not an entry, so the new key goes directly under [s], above the note; the
    // LF input comes back with CRLF.
    EXPECT_EQ(empty_section.to_text(), "[s]\r\nk=w\r\n; note\r\n[t]\r\nk=v\r\n");
}

TEST(IniFile, RefusesWhatWouldNotReadBack) {
    struct Case {
        std::string section, key, value;
    };
    // Each case would read back differently from what was set: an empty or blank name, = in a key,
    // ] in a section, a line break or zero byte anywhere, or a key starting with ; or [.
    const Case cases[] = {
        {"", "k", "v"},       {"s", "", "v"},    {" ", "k", "v"},
        {"s", "a=b", "v"},    {"s]", "k", "v"},  {"s", "k", "two\nlines"},
        {"s", "k", "cr\rin"}, {"s\n", "k", "v"}, {"s", "k\r\nx", "v"},
        {"s", ";k", "v"},     {"s", "[k]", "v"}, {"s", "k", std::string("a\0b", 3)},
        {"\x81", "k", "v"},  // a lone lead byte would swallow the "]"
    };
    for (const Case& c : cases) {
        IniFile file = IniFile::from_text("[s]\nk=old\n");
        EXPECT_FALSE(file.set_value(c.section, c.key, c.value)) << c.section << "/" << c.key;
        // A refused set leaves the text exactly as it was parsed, changed only to CRLF line ends.
        EXPECT_EQ(file.to_text(), "[s]\r\nk=old\r\n");
    }
    // Blanks around a value are dropped on writing, as on reading.
    IniFile file;
    ASSERT_TRUE(file.set_value(" s ", " k ", "  v  "));
    EXPECT_EQ(file.to_text(), "[s]\r\nk=v\r\n");
}

TEST(IniFile, GarbageInputNeverBreaksTheReader) {
    std::string garbage;
    // Since 37 is odd, (i * 37 + 11) & 0xFF runs through all 256 byte values, each one 16 times
    // over the 4096 steps.
    for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 37 + 11) & 0xFF);
    // The pieces are a megabyte-long line, a header of 100001 brackets, a line of only =, a
    // key-less =value, a header followed by a zero byte, a line without =, a value with an
    // embedded zero, lone lead bytes, and a last line with no line end.
    std::string text = garbage + "\n" + std::string(1 << 20, 'x') + "\n" + "[" +
                       std::string(100000, '[') + "\n" + "===\n" + "=value\n" +
                       std::string("[s]\0\n", 5) + "[s]\n" + "no equals sign\n" +
                       std::string("k=before\0after\n", 15) + "\xFF\xFE\x81\n" + "tail=\x81";
    IniFile file = IniFile::from_text(text);
    EXPECT_EQ(file.value("s", "k"), "before");  // program text ends at the zero byte
    // The last line has no line end, and its value, a lone lead byte, is still read in full.
    EXPECT_EQ(file.value("s", "tail"), "\x81");
    EXPECT_FALSE(file.has_value("s", "no equals sign"));
    EXPECT_FALSE(file.has_value("s", ""));
    // Unknown lines survive a rewrite byte for byte.
    ASSERT_TRUE(file.set_value("s", "k", "new"));
    const IniFile reread = IniFile::from_text(file.to_text());
    EXPECT_EQ(reread.value("s", "k"), "new");
    // Rewriting is stable: parsing the output and writing it again yields the same bytes.
    EXPECT_EQ(reread.to_text(), file.to_text());
    // The megabyte-long line is kept whole.
    EXPECT_NE(file.to_text().find(std::string(1 << 20, 'x')), std::string::npos);
}

TEST(IniFile, LineEndsAndByteOrderMark) {
    // The UTF-8 byte order mark before the first header is skipped, LF works as well as CRLF, the
    // extra CR after b still leaves its value as 2, and the last line needs no line end.
    const IniFile file = IniFile::from_text("\xEF\xBB\xBF[s]\r\na=1\nb=2\r\r\nc=3");
    EXPECT_EQ(file.value("s", "a"), "1");
    EXPECT_EQ(file.value("s", "b"), "2");
    EXPECT_EQ(file.value("s", "c"), "3");
    // Empty text writes back as empty, with no line end added.
    EXPECT_EQ(IniFile::from_text("").to_text(), "");
}

}  // namespace
}  // namespace velmora
