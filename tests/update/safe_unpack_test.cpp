#include "update/safe_unpack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "data/program_text.h"
#include "platform/program_file.h"
#include "platform/utf8_path.h"
#include "support/temp_folder.h"
#include "support/zip_writer.h"
#include "update/unpack_files.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
// Windows keeps no Unix modes (its paths are the wide ones).
constexpr bool kUnixModes = !std::is_same_v<fs::path::value_type, wchar_t>;
using testing::point_names_at_first_entry;
using testing::write_zip;
using testing::ZipEntry;

std::string content_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string random_bytes(size_t size) {
    std::mt19937 generator(7);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

unsigned mode_of(const fs::path& path) {
    std::error_code error;
    const auto permissions = fs::symlink_status(path, error).permissions();
    return kUnixModes && !error ? static_cast<unsigned>(permissions) & 07777 : 0;
}

// What the name is, not following links or junctions.
unpack_files::Kind kind_of(const fs::path& path) {
    return unpack_files::look(unpack_files::open_folder(path.parent_path()),
                              utf8_of_path(path.filename()))
        .kind;
}

// Every name below `folder` with what it is: file content, link target or
// folder, and its permission bits; links are not followed.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> items;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        const std::u8string relative = item.path().lexically_relative(folder).generic_u8string();
        const std::string name(relative.begin(), relative.end());
        const std::string mode = " " + std::to_string(mode_of(item.path()));
        if (item.is_symlink()) {
            items[name] = "link " + fs::read_symlink(item.path()).string();
        } else if (item.is_directory()) {
            items[name] = "folder" + mode;
        } else {
            items[name] = "file " + content_of(item.path()) + mode;
        }
    }
    return items;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : snapshot(folder)) names.push_back(item.first);
    return names;
}

UnpackOptions program_options() {
    UnpackOptions options;
    options.program_file = "velmora";
    return options;
}

TEST(SafeUnpack, EntryNames) {
    const std::string joi = gbk_from_utf8("乗");  // 81 5C: a backslash as trail byte
    ASSERT_EQ(joi, "\x81\x5C");
    for (const std::string& name : std::vector<std::string>{
             std::string("velmora"), std::string("lib/a.so"), std::string("a/./b"),
             std::string("..a"), std::string("a..b/c"), joi + ".txt", "lib/" + joi + "/" + joi,
             // Near device names that are plain names.
             std::string("CONSOLE"), std::string("con_"), std::string("com10"), std::string("lpt"),
             std::string("nul_.txt"), std::string(".nul"), std::string(" lead"),
             std::string("a b")})
        EXPECT_TRUE(safe_entry_name(name)) << name;
    for (const std::string& name : std::vector<std::string>{
             "", "/abs", "../x", "a/../../x", "a/..", "C:\\x", "C:x", "a\\..\\x", "\\\\server\\x",
             // What Windows would take for a device, trim or read as a
             // stream or a wildcard.
             "CON", "con", "NUL.txt", "nul.tar.gz", "AUX .txt", "com1", "COM9.log", "lpt0", "a/PRN",
             "CONOUT$", "x.", "x ", "a./b", "a /b", "...", "f.txt:stream", "a?", "*", "a<b", "a>b",
             "a|b", "a\"b",
             // A real backslash beside a double-byte character still separates.
             joi + "\\x", "a\\" + joi})
        EXPECT_FALSE(safe_entry_name(name)) << name;
    // In UTF-8 names every 0x5C is a backslash.
    EXPECT_TRUE(safe_entry_name("乗/x", true));
    EXPECT_FALSE(safe_entry_name("\x81\x5C", true));
    // A GBK trail byte 0x7C is no "|"; in UTF-8 the superscript COM ports
    // are devices too.
    const std::string gbk_bar = gbk_from_utf8("亅");
    ASSERT_EQ(gbk_bar.back(), '|');
    EXPECT_TRUE(safe_entry_name(gbk_bar));
    EXPECT_FALSE(safe_entry_name("COM\xC2\xB9", true));
    EXPECT_FALSE(safe_entry_name("lpt\xC2\xB3.txt", true));

    const std::pair<const char*, const char*> normal[] = {
        {"velmora", "velmora"},
        {"./velmora", "velmora"},
        {"lib//x", "lib/x"},
        {"./a/./b/", "a/b"},
        {".", ""},
        {"a/.b", "a/.b"},
    };
    for (const auto& [name, expected] : normal)
        EXPECT_EQ(normalized_entry_name(name), expected) << name;
}

// The names that are dangerous on Windows are refused on every system (the
// same package goes to Windows users); two names that differ only in case
// are one name where the file system takes them as one, and then the first
// one wins.
TEST(SafeUnpack, NamesDangerousOnWindowsAreListedAndNothingLeavesTheRunFolder) {
    TempFolder root("velmora_unpack_");
    const auto run = root.path() / "run";
    fs::create_directories(run);
    const auto archive = root.path() / "pkg.zip";
    const std::vector<std::string> dangerous = {"C:\\x",   "C:x",       "\\\\server\\share\\x",
                                                "..\\x",   "CON",       "NUL.txt",
                                                "com1",    "lpt9.log",  "aux .txt",
                                                "sub/prn", "trailing.", "trailing ",
                                                "dir./x",  "dir /x",    "file.txt:stream",
                                                "what?",   "a*",        "a<b",
                                                "a>b",     "a|b",       "quote\"",
                                                "...",     "conin$"};
    std::vector<ZipEntry> entries = {{"Velmora.exe", "first", 0100755}};
    for (const std::string& name : dangerous) entries.push_back({name, "escape"});
    entries.push_back({"velmora.exe", "second", 0100755});
    entries.push_back({"CONSOLE.txt", "a plain name"});
    entries.push_back({"com10", "a plain name"});
    ASSERT_TRUE(write_zip(archive, entries));
    const UnpackReport report = unpack_archive(archive, run);
    EXPECT_TRUE(report.complete);

    const bool one_name =
        unpack_files::case_key("Velmora.exe") == unpack_files::case_key("velmora.exe");
    std::vector<std::string> skipped = dangerous;
    std::vector<std::string> written = {"Velmora.exe", "CONSOLE.txt", "com10"};
    std::vector<std::string> names = {"run", "run/CONSOLE.txt", "run/Velmora.exe", "run/com10"};
    if (one_name) {
        skipped.push_back("velmora.exe");
    } else {
        written.insert(written.begin() + 1, "velmora.exe");
        names.push_back("run/velmora.exe");
    }
    EXPECT_EQ(report.skipped, skipped);
    EXPECT_EQ(report.written, written);
    EXPECT_EQ(content_of(run / "Velmora.exe"), "first");
    names.insert(names.begin(), "pkg.zip");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names_in(root.path()), names);
}

TEST(SafeUnpack, HostileArchiveWritesNothingOutsideAndKeepsExecutableBits) {
    TempFolder root("velmora_unpack_");
    const auto run = root.path() / "run";
    fs::create_directories(run);
    write(run / "velmora", "old program");
    const auto archive = root.path() / "pkg.zip";
    ASSERT_TRUE(write_zip(archive, {
                                       {"velmora", "#!/bin/sh\nexit 0\n", 0100755},
                                       {"data/readme.txt", "hello", 0100644},
                                       {"../x", "escape", 0100644},
                                       {"/abs", "escape", 0100644},
                                       {"a/../../x", "escape", 0100644},
                                       {"link", "/", 0120777},
                                       {"C:\\x", "escape", 0100644},
                                   }));
    std::vector<std::pair<int, std::string>> seen;
    std::string skipped_text;
    const UnpackReport report = unpack_archive(
        archive, run, [&](int percent, const std::string& entry, const std::string& skipped) {
            seen.emplace_back(percent, entry);
            if (percent == 100) skipped_text = skipped;
        });
    EXPECT_TRUE(report.complete);
    EXPECT_EQ(report.failure, UnpackFailure::none);
    EXPECT_EQ(content_of(run / "velmora"), "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(content_of(run / "data" / "readme.txt"), "hello");
    if (kUnixModes) {
        EXPECT_EQ(mode_of(run / "velmora"), 0755u);
        EXPECT_EQ(mode_of(run / "data" / "readme.txt"), 0644u);
    }
    // Only the two safe entries, nothing beside the run folder, no link.
    EXPECT_EQ(names_in(root.path()),
              (std::vector<std::string>{"pkg.zip", "run", "run/data", "run/data/readme.txt",
                                        "run/velmora"}));
    EXPECT_EQ(report.skipped,
              (std::vector<std::string>{"../x", "/abs", "a/../../x", "link", "C:\\x"}));
    EXPECT_EQ(utf8_from_gbk(skipped_text), "../x，/abs，a/../../x，link，C:\\x");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), (std::pair<int, std::string>{0, "velmora"}));
    EXPECT_EQ(seen.back().first, 100);
}

TEST(SafeUnpack, BrokenArchiveLeavesTheInstalledFiles) {
    TempFolder root("velmora_unpack_");
    write(root.path() / "velmora", "old program");
    const auto archive = root.path() / "pkg.zip";
    ASSERT_TRUE(write_zip(archive, {{"velmora", std::string(100000, 'n'), 0100755},
                                    {"second", std::string(100000, 's'), 0100644}}));
    // Corrupt the second entry's compressed bytes.
    std::string bytes = content_of(archive);
    const size_t second = bytes.find("second");
    ASSERT_NE(second, std::string::npos);
    for (size_t i = second + 10; i < second + 60; ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    write(archive, bytes);
    const UnpackReport report = unpack_archive(archive, root.path());
    EXPECT_FALSE(report.complete);
    EXPECT_EQ(report.failure, UnpackFailure::unreadable);
    EXPECT_EQ(content_of(root.path() / "velmora"), "old program");
    EXPECT_FALSE(fs::exists(root.path() / "second"));

    write(archive, "not a zip");
    EXPECT_EQ(unpack_archive(archive, root.path()).failure, UnpackFailure::unreadable);
    EXPECT_EQ(content_of(root.path() / "velmora"), "old program");
    EXPECT_EQ(names_in(root.path()), (std::vector<std::string>{"pkg.zip", "velmora"}));
}

TEST(SafeUnpack, AFailedMoveIntoPlacePutsEveryFileBack) {
    TempFolder root("velmora_unpack_");
    const auto run = root.path() / "run";
    fs::create_directories(run / "zz");
    write(run / "velmora", "old program");
    write(run / "zz" / "mine", "kept");
    const auto archive = root.path() / "pkg.zip";
    // "zz" comes last and meets a folder of the user's: the three moves
    // before it are undone, the folder made for "sub/new.txt" too.
    ASSERT_TRUE(write_zip(archive, {{"velmora", "new program", 0100755},
                                    {"sub/new.txt", "new", 0100644},
                                    {"fresh", "new", 0100644},
                                    {"zz", "a file", 0100644}}));
    bool reached_100 = false;
    const UnpackReport report =
        unpack_archive(archive, run, [&](int percent, const std::string&, const std::string&) {
            reached_100 = reached_100 || percent == 100;
        });
    EXPECT_FALSE(report.complete);
    EXPECT_EQ(report.failure, UnpackFailure::not_writable);
    EXPECT_TRUE(report.written.empty());
    EXPECT_TRUE(report.kept_aside.empty());
    EXPECT_FALSE(reached_100);
    EXPECT_EQ(content_of(run / "velmora"), "old program");
    EXPECT_EQ(content_of(run / "zz" / "mine"), "kept");
    EXPECT_EQ(names_in(run), (std::vector<std::string>{"velmora", "zz", "zz/mine"}));
}

// Archives over a cap, lying about their sizes or too big for the disk fail
// as a whole before anything moves: the run folder stays byte-identical.
TEST(SafeUnpack, OversizedOrLyingArchivesChangeNothing) {
    TempFolder root("velmora_unpack_");
    const auto run = root.path() / "run";
    fs::create_directories(run / "data");
    write(run / "velmora", "old program");
    write(run / "data" / "mine", "kept");
    const auto before = snapshot(run);
    const auto archive = root.path() / "pkg.zip";
    const ZipEntry program{"velmora", "new program", 0100755};
    const std::string noise = random_bytes(64 * 1024);
    UnpackLimits small;
    small.max_total_bytes = 1024 * 1024;
    UnpackLimits lifted;
    lifted.max_total_bytes = UINT64_MAX;
    lifted.max_entry_ratio = UINT64_MAX;
    lifted.free_space_margin = 1ull << 62;
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i) names.push_back("f" + std::to_string(1000 + i));
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
        UnpackLimits limits;
        UnpackFailure failure;
        bool share_one_entry = false;
    };
    const Case cases[] = {
        // 2 MiB of zeros deflate to about 2 KB: a thousandfold expansion.
        {"zip bomb entry",
         {program, {"bomb", std::string(2 << 20, '\0')}},
         {},
         UnpackFailure::too_large},
        {"over the total",
         {program, {"a", random_bytes(600 * 1024)}, {"b", random_bytes(600 * 1024)}},
         small,
         UnpackFailure::too_large},
        // Each of 200 names unpacks the same 64 KB entry: 12.5 MB.
        {"names sharing one entry", {{"f0000", noise}}, small, UnpackFailure::too_large, true},
        {"declares 3 GiB",
         {program, ZipEntry("big", "tiny").declaring(3ull << 30)},
         {},
         UnpackFailure::too_large},
        // Caps lifted, a margin beyond any disk: the real file system's free
        // space refuses it.
        {"more than the disk holds",
         {program, ZipEntry("big", "tiny").declaring(3ull << 30)},
         lifted,
         UnpackFailure::no_space},
        {"shorter than declared",
         {program, ZipEntry("short", "1234567890").declaring(20)},
         {},
         UnpackFailure::unreadable},
        {"longer than declared",
         {program, ZipEntry("long", "1234567890").declaring(4)},
         {},
         UnpackFailure::unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write_zip(archive, c.entries));
        if (c.share_one_entry) {
            ASSERT_TRUE(point_names_at_first_entry(archive, names));
        }
        UnpackOptions options = program_options();
        options.limits = c.limits;
        const UnpackReport report = unpack_archive(archive, run, {}, options);
        EXPECT_FALSE(report.complete);
        EXPECT_EQ(report.failure, c.failure);
        EXPECT_TRUE(report.written.empty());
        EXPECT_EQ(snapshot(run), before);
    }
    // One entry too many.
    UnpackOptions few = program_options();
    few.limits.max_entries = 2;
    ASSERT_TRUE(write_zip(archive, {program, {"a", "a"}, {"b", "b"}}));
    EXPECT_EQ(unpack_archive(archive, run, {}, few).failure, UnpackFailure::too_large);
    EXPECT_EQ(snapshot(run), before);
    // The same names sharing one entry unpack within roomy caps.
    ASSERT_TRUE(write_zip(archive, {{"f0000", noise}}));
    ASSERT_TRUE(point_names_at_first_entry(archive, {"f0001", "f0002"}));
    EXPECT_TRUE(unpack_archive(archive, run).complete);
    EXPECT_EQ(content_of(run / "f0002"), noise);
}

TEST(SafeUnpack, ANameTakenTwiceKeepsTheFirstAndARollBackRestoresEveryFile) {
    TempFolder root("velmora_unpack_");
    const auto run = root.path() / "run";
    fs::create_directories(run);
    write(run / "velmora", "old program");
    const auto archive = root.path() / "pkg.zip";
    ASSERT_TRUE(write_zip(archive, {{"velmora", "first", 0100755},
                                    {"./velmora", "second", 0100755},
                                    {"lib/x", "first x"},
                                    {"lib//x", "second x"},
                                    {"velmora", "third", 0100755},
                                    {"lib/x/y", "under a file"},
                                    {"d/", ""},
                                    {"d", "a file where a folder is"},
                                    {"d//e", "in d"}}));
    const UnpackReport report = unpack_archive(archive, run, {}, program_options());
    EXPECT_TRUE(report.complete);
    EXPECT_EQ(content_of(run / "velmora"), "first");
    EXPECT_EQ(content_of(run / "lib" / "x"), "first x");
    EXPECT_EQ(content_of(run / "d" / "e"), "in d");
    EXPECT_EQ(report.written, (std::vector<std::string>{"velmora", "lib/x", "d/e"}));
    EXPECT_EQ(report.skipped,
              (std::vector<std::string>{"./velmora", "lib//x", "velmora", "lib/x/y", "d"}));
    EXPECT_EQ(names_in(run), (std::vector<std::string>{"d", "d/e", "lib", "lib/x", "velmora"}));

    // The same doubled names in an archive whose last file cannot go into
    // place: every file moved aside comes back as it was.
    fs::remove_all(run);
    fs::create_directories(run / "zz");
    write(run / "velmora", "old program");
    write(run / "lib", "old lib");
    const auto before = snapshot(run);
    ASSERT_TRUE(write_zip(archive, {{"velmora", "first", 0100755},
                                    {"./velmora", "second", 0100755},
                                    {"velmora", "third", 0100755},
                                    {"zz", "a file where the user has a folder"}}));
    const UnpackReport failed = unpack_archive(archive, run, {}, program_options());
    EXPECT_FALSE(failed.complete);
    EXPECT_TRUE(failed.kept_aside.empty());
    EXPECT_EQ(snapshot(run), before);
}

TEST(SafeUnpack, TheProgramIsExecutableAndNoFileIsWritableByOthers) {
    TempFolder root("velmora_unpack_");
    const auto run = root.path() / "run";
    fs::create_directories(run);
    write(run / "velmora", "old program");
    fs::permissions(run / "velmora", fs::perms(0600));
    const auto archive = root.path() / "pkg.zip";
    const std::pair<ZipEntry, unsigned> cases[] = {
        // Zip tools on Windows store no Unix mode at all.
        {ZipEntry("velmora", "program").from_windows(), 0755},
        {ZipEntry("readme.txt", "text").from_windows(), 0644},
        {{"tool", "x", 0100777}, 0755},
        {{"shared.txt", "x", 0100666}, 0644},
        {{"setuid", "x", 0104755}, 0755},
        {{"private", "x", 0100600}, 0644},
        {{"owner-run", "x", 0100700}, 0755},
    };
    std::vector<ZipEntry> entries;
    for (const auto& [entry, mode] : cases) entries.push_back(entry);
    UnpackOptions options;
    options.program_file = "./velmora";
    ASSERT_TRUE(write_zip(archive, entries));
    ASSERT_TRUE(unpack_archive(archive, run, {}, options).complete);
    for (const auto& [entry, mode] : cases)
        EXPECT_EQ(mode_of(run / entry.name), mode) << entry.name;
}

TEST(SafeUnpack, UnusableNamesAreSkippedAndDoubleByteNamesKept) {
    TempFolder root("velmora_unpack_");
    const auto run = root.path() / "run";
    fs::create_directories(run);
    const auto archive = root.path() / "pkg.zip";
    const std::string joi = gbk_from_utf8("乗");
    std::string deep;
    for (int i = 0; i < 40; ++i) deep += "d/";
    deep += "f";
    ASSERT_TRUE(write_zip(archive, {{"a\nb"},
                                    {"\x1b[31mred"},
                                    {"tab\there"},
                                    {"del\x7f"},
                                    {joi + ".txt", "gbk name"},
                                    {"dir\\" + joi, "real backslash"},
                                    ZipEntry("乗/utf8", "utf-8 name").with_utf8_name(),
                                    ZipEntry("bad\xff", "not utf-8").with_utf8_name(),
                                    {std::string(256, 'n'), "a part too long"},
                                    {deep, "too deep"}}));
    std::vector<std::string> labels;
    const UnpackReport report = unpack_archive(
        archive, run,
        [&](int, const std::string& entry, const std::string&) { labels.push_back(entry); });
    EXPECT_TRUE(report.complete);
    EXPECT_EQ(content_of(run / path_from_utf8("乗.txt")), "gbk name");
    EXPECT_EQ(content_of(run / path_from_utf8("乗/utf8")), "utf-8 name");
    EXPECT_EQ(report.written, (std::vector<std::string>{"乗.txt", "乗/utf8"}));
    // Listed with their control bytes shown as "?" and cut short, for the
    // label.
    EXPECT_EQ(report.skipped,
              (std::vector<std::string>{"a?b", "?[31mred", "tab?here", "del?", "dir\\" + joi,
                                        "bad?", std::string(200, 'n') + gbk_from_utf8("…"), deep}));
    for (const std::string& label : labels)
        for (const char c : label) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << label;
    EXPECT_EQ(names_in(run), (std::vector<std::string>{"乗", "乗.txt", "乗/utf8"}));
}

// A run folder whose "plugins" is a link to a folder beside it
// ("elsewhere") and whose "settings.ini" is a link to a file there. A
// Windows program under Wine cannot make one (Wine refuses junctions), so
// the Windows suite is handed one the host made, where Wine shows host links
// as reparse points: VELMORA_LINKED_RUN names a folder holding "run" and
// "elsewhere". Nothing when no link can be had.
std::optional<std::pair<fs::path, fs::path>> run_folder_with_links(const fs::path& root) {
    fs::path run = root / "run";
    fs::path elsewhere = root / "elsewhere";
    // Wine shows a host link to a file as the file itself (the link is
    // replaced by a rename all the same), so only the folder link is checked
    // in a prepared run folder.
    bool file_link_shown = true;
    if (const char* prepared = std::getenv("VELMORA_LINKED_RUN"); prepared && *prepared) {
        run = path_from_utf8(prepared) / "run";
        elsewhere = path_from_utf8(prepared) / "elsewhere";
        file_link_shown = false;
    } else {
        fs::create_directories(run);
        fs::create_directories(elsewhere);
        write(elsewhere / "settings.ini", "the user's");
        std::error_code error;
        fs::create_directory_symlink(elsewhere, run / "plugins", error);
        fs::create_symlink(elsewhere / "settings.ini", run / "settings.ini", error);
    }
    if (kind_of(run / "plugins") != unpack_files::Kind::link ||
        (file_link_shown && kind_of(run / "settings.ini") != unpack_files::Kind::link) ||
        content_of(elsewhere / "settings.ini") != "the user's")
        return std::nullopt;
    return std::pair{run, elsewhere};
}

TEST(SafeUnpack, NothingIsWrittenThroughALinkInTheRunFolder) {
    TempFolder root("velmora_unpack_");
    const auto folders = run_folder_with_links(root.path());
    if (!folders) GTEST_SKIP() << "no link could be made in a run folder here";
    const auto& [run, elsewhere] = *folders;
    const auto outside = snapshot(elsewhere);
    const auto archive = root.path() / "pkg.zip";
    ASSERT_TRUE(write_zip(archive, {{"velmora", "program", 0100755},
                                    {"plugins/p.so", "plugin"},
                                    {"plugins/sub/q", "deeper"},
                                    {"settings.ini", "new settings"}}));
    std::string skipped_text;
    const UnpackReport report = unpack_archive(
        archive, run,
        [&](int percent, const std::string&, const std::string& skipped) {
            if (percent == 100) skipped_text = skipped;
        },
        program_options());
    EXPECT_TRUE(report.complete);
    EXPECT_EQ(snapshot(elsewhere), outside);
    EXPECT_EQ(kind_of(run / "plugins"), unpack_files::Kind::link);
    if (unpack_files::links_replaced_themselves()) {
        // The link itself is replaced by the new file, its target untouched.
        EXPECT_EQ(kind_of(run / "settings.ini"), unpack_files::Kind::file);
        EXPECT_EQ(content_of(run / "settings.ini"), "new settings");
        EXPECT_EQ(report.written, (std::vector<std::string>{"velmora", "settings.ini"}));
        EXPECT_EQ(report.skipped, (std::vector<std::string>{"plugins/p.so", "plugins/sub/q"}));
        EXPECT_EQ(utf8_from_gbk(skipped_text), "plugins/p.so，plugins/sub/q");
    } else {
        // Left to the user, like the folder link.
        EXPECT_EQ(content_of(run / "settings.ini"), "the user's");
        EXPECT_EQ(report.written, (std::vector<std::string>{"velmora"}));
        EXPECT_EQ(report.skipped,
                  (std::vector<std::string>{"plugins/p.so", "plugins/sub/q", "settings.ini"}));
    }
}

TEST(SafeUnpack, WorkFoldersAreUniquePerRunAndEarlierOnesAreLeftAlone) {
    TempFolder root("velmora_unpack_");
    const auto run = root.path() / "run";
    // What an earlier run of a process with this id may have left, the
    // user's replaced files among it.
    const std::string pid = std::to_string(current_process_id());
    for (const std::string& name : {".velmora-replaced." + pid, ".velmora-replaced." + pid + ".0",
                                    ".velmora-unpack." + pid}) {
        fs::create_directories(run / name);
        write(run / name / "velmora", "an earlier copy");
    }
    write(run / "velmora", "old program");
    const auto earlier = snapshot(run);
    const auto archive = root.path() / "pkg.zip";
    ASSERT_TRUE(write_zip(archive, {{"velmora", "new program", 0100755}}));
    std::vector<std::string> work_folders;
    for (int run_number = 0; run_number < 2; ++run_number) {
        const UnpackReport report = unpack_archive(
            archive, run,
            [&](int, const std::string&, const std::string&) {
                for (const auto& item : fs::directory_iterator(run)) {
                    const std::string name = item.path().filename().string();
                    if (name.rfind(".velmora-unpack.", 0) == 0 && !earlier.count(name))
                        work_folders.push_back(name);
                }
            },
            program_options());
        EXPECT_TRUE(report.complete);
    }
    // Seen at the one entry of each run.
    ASSERT_EQ(work_folders.size(), 2u);
    EXPECT_NE(work_folders[0], work_folders[1]);
    auto after = snapshot(run);
    EXPECT_EQ(after.at("velmora"), kUnixModes ? "file new program 493" : "file new program 0");
    after.erase("velmora");
    auto expected = earlier;
    expected.erase("velmora");
    EXPECT_EQ(after, expected);
}

}  // namespace
}  // namespace velmora
