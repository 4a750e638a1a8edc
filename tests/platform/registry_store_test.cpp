/*
 * Tests RegistryStore over a file: read_text and write_text keep values in an INI file with one
 * section per key path, backslashes included in the section name. Reading never creates anything,
 * and a missing, garbled or oversized file reads as empty. Each successful write rewrites the file
 * while keeping its other sections and comments. A failed write returns false and leaves the file
 * as it was. The default store's file is registry.ini in config_folder().
 */
#include "platform/registry_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "data/program_text.h"
#include "platform/file_io.h"
#include "platform/user_paths.h"
#include "support/temp_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Used verbatim as the section name, backslash included.
const std::string kKey = "Software\\Velmoraxt";

class RegistryStoreTest : public TempFolderTest {
  protected:
    // The file sits two folders below folder_, so the tests can check that a write creates the
    // missing folders.
    fs::path file() const { return folder_ / "config" / "Velmora" / "registry.ini"; }
    void write_raw(const std::string& bytes) {
        fs::create_directories(file().parent_path());
        // Writes the bytes as given, bypassing the store, so tests can plant LF line ends, noise
        // or comments.
        std::ofstream(file(), std::ios::binary) << bytes;
    }
};

TEST_F(RegistryStoreTest, WritesCreateFolderFileAndKeyAndReadBack) {
    RegistryStore store(file());
    EXPECT_EQ(store.read_text(kKey, "Exoneration"), "");
    // A read of a missing file yields "" and creates neither the file nor its folder.
    EXPECT_FALSE(fs::exists(file().parent_path()));

    ASSERT_TRUE(store.write_text(kKey, VELMORA_GBK("是否首次启运行"), "2"));
    ASSERT_TRUE(store.write_text(kKey, "Exoneration", VELMORA_GBK("中文值")));
    EXPECT_EQ(read_whole_file(file()),
              VELMORA_GBK("[Software\\Velmoraxt]\r\n是否首次启运行=2\r\nExoneration=中文值\r\n"));

    // A fresh store over the same file sees the values; other keys stay apart.
    const RegistryStore again(file());
    EXPECT_EQ(again.read_text(kKey, VELMORA_GBK("是否首次启运行")), "2");
    EXPECT_EQ(again.read_text(kKey, "Exoneration"), VELMORA_GBK("中文值"));
    EXPECT_EQ(again.read_text("Software\\Other", "Exoneration"), "");

    // Overwriting replaces the one value in place.
    ASSERT_TRUE(store.write_text(kKey, "Exoneration", "2"));
    // The overwritten value keeps its position; nothing is appended.
    EXPECT_EQ(read_whole_file(file()),
              VELMORA_GBK("[Software\\Velmoraxt]\r\n是否首次启运行=2\r\nExoneration=2\r\n"));
}

TEST_F(RegistryStoreTest, WritingKeepsWhatElseTheFileHolds) {
    write_raw("; kept\n[Other]\na=1\n[Software\\Velmoraxt]\nExoneration=1\n");
    RegistryStore store(file());
    ASSERT_TRUE(store.write_text(kKey, "Exoneration", "2"));
    // The comment and the other section survive, and every line now ends in CRLF.
    EXPECT_EQ(read_whole_file(file()),
              "; kept\r\n[Other]\r\na=1\r\n[Software\\Velmoraxt]\r\nExoneration=2\r\n");
}

TEST_F(RegistryStoreTest, GarbageOrOversizedFileReadsAsEmptyAndCanStillBeWritten) {
    RegistryStore store(file());

    // Binary noise: zero bytes, lone GBK lead bytes, a broken section header.
    static const char noise[] = "\x00\xff\x81\n[Software\\Velmoraxt\nExoneration=2\n\x81";
    // sizeof counts the literal's terminating zero, so subtracting one keeps the embedded zero
    // bytes and drops only the terminator.
    write_raw(std::string(noise, sizeof noise - 1));
    // The header lacks its closing ], so Exoneration=2 is not found under kKey.
    EXPECT_EQ(store.read_text(kKey, "Exoneration"), "");
    ASSERT_TRUE(store.write_text(kKey, "Exoneration", "2"));
    EXPECT_EQ(store.read_text(kKey, "Exoneration"), "2");

    // Too large to be read at all: the write replaces it.
    fs::resize_file(file(), kMaxReadFileSize + 1);
    EXPECT_EQ(store.read_text(kKey, "Exoneration"), "");
    ASSERT_TRUE(store.write_text(kKey, "Exoneration", "2"));
    EXPECT_EQ(store.read_text(kKey, "Exoneration"), "2");
    // The write starts from empty content instead of the unreadable file, so the result is a few
    // dozen bytes rather than kMaxReadFileSize + 1.
    EXPECT_LT(fs::file_size(file()), 100u);
}

TEST_F(RegistryStoreTest, FailedWritesReportFalseAndLeaveTheFileAlone) {
    // The folder cannot be created: a file stands where it should be.
    fs::create_directories(folder_ / "config");
    std::ofstream(folder_ / "config" / "Velmora") << "not a folder";
    // Creating config/Velmora fails because a plain file holds that name.
    EXPECT_FALSE(RegistryStore(file()).write_text(kKey, "Exoneration", "2"));

    // A folder in place of the file.
    const fs::path folder_file = folder_ / "folder.ini";
    fs::create_directories(folder_file);
    RegistryStore on_folder(folder_file);
    EXPECT_FALSE(on_folder.write_text(kKey, "Exoneration", "2"));
    EXPECT_EQ(on_folder.read_text(kKey, "Exoneration"), "");
    EXPECT_TRUE(fs::is_directory(folder_file));

    // Text that would not read back as written.
    const fs::path path = folder_ / "registry.ini";
    RegistryStore store(path);
    ASSERT_TRUE(store.write_text(kKey, "Exoneration", "1"));
    const auto before = read_whole_file(path);
    // Read back, the CRLF would start a second line, Injected=1, so the write is refused.
    EXPECT_FALSE(store.write_text(kKey, "Exoneration", "2\r\nInjected=1"));
    EXPECT_FALSE(store.write_text(kKey, "", "2"));
    EXPECT_FALSE(store.write_text("", "Exoneration", "2"));
    // None of the three refused writes touched the file.
    EXPECT_EQ(read_whole_file(path), before);
}

TEST(RegistryStoreDefaultFile, LivesInTheConfigFolder) {
    EXPECT_EQ(RegistryStore().file(), registry_file_path());
    EXPECT_EQ(registry_file_path().filename(), "registry.ini");
    EXPECT_EQ(registry_file_path().parent_path(), config_folder());
}

}  // namespace
}  // namespace velmora
