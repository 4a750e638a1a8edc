/*
 * Tests check_first_run_value against a RegistryStore kept as an ini file in a temp folder. The
 * key is "Software\\" followed by the software name and "xt". A missing, empty or unreadable
 * first-run value is written as "2", while a value that is present is reported unchanged and never
 * rewritten. The agreement shows unless its value, trimmed, is "2".
 */
#include "app/first_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>

#include "data/program_text.h"
#include "platform/file_io.h"
#include "support/temp_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

class FirstRunTest : public TempFolderTest {
  protected:
    // The store lives in a Velmora subfolder, which the unwritable test blocks by putting a file
    // in its place.
    fs::path file() const { return folder_ / "Velmora" / "registry.ini"; }
    // LF line ends and blanks around "=": a rewrite would turn them into
    // "name=value" lines with CR LF, so equal bytes prove nothing was written.
    void write_raw(const std::string& utf8) {
        fs::create_directories(file().parent_path());
        std::ofstream(file(), std::ios::binary) << gbk_from_utf8(utf8);
    }

    // Each test gets its own store pointed at file().
    std::unique_ptr<RegistryStore> store_ = std::make_unique<RegistryStore>(file());
};

TEST_F(FirstRunTest, KeyAndValueNames) {
    // The software name gets the "Software\\" prefix and the "xt" suffix.
    EXPECT_EQ(first_run_key("Velmora"), "Software\\Velmoraxt");
    EXPECT_EQ(first_run_value_name(), gbk_from_utf8("是否首次启运行"));
    EXPECT_EQ(agreement_value_name(), "Exoneration");
}

TEST_F(FirstRunTest, FirstStartWritesTwoAndShowsTheAgreement) {
    const FirstRunDecision decision = check_first_run_value(*store_, "Velmora");
    EXPECT_EQ(decision.first_run_value, "2");
    EXPECT_TRUE(decision.show_agreement);
    // A fresh write is GBK "name=value" with CR LF and holds only the first-run value.
    EXPECT_EQ(read_whole_file(file()),
              VELMORA_GBK("[Software\\Velmoraxt]\r\n是否首次启运行=2\r\n"));

    // The second start finds "2" and, not accepted yet, shows it again.
    const FirstRunDecision second = check_first_run_value(*store_, "Velmora");
    EXPECT_EQ(second.first_run_value, "2");
    EXPECT_TRUE(second.show_agreement);
}

TEST_F(FirstRunTest, AnEmptyValueCountsAsFirstStart) {
    write_raw("[Software\\Velmoraxt]\n是否首次启运行 = \nExoneration = 2\n");
    const FirstRunDecision decision = check_first_run_value(*store_, "Velmora");
    EXPECT_EQ(decision.first_run_value, "2");
    // The empty first-run value is replaced, but the stored agreement "2" still suppresses the
    // agreement.
    EXPECT_FALSE(decision.show_agreement);
    EXPECT_EQ(store_->read_text("Software\\Velmoraxt", first_run_value_name()), "2");
    EXPECT_EQ(store_->read_text("Software\\Velmoraxt", "Exoneration"), "2");
}

TEST_F(FirstRunTest, ASetValueIsNeverWrittenAgain) {
    struct Case {
        const char* first_run;
        const char* exoneration;  // null: absent
        bool show_agreement;
    };
    // Only an agreement value of "2", after trimming blanks, suppresses the agreement. A first-run
    // value "1" or a non-numeric one is reported as read.
    const Case cases[] = {
        {"2", "2", false},    {"2", nullptr, true}, {"2", "1", true},    {"1", "2", false},
        {"1", nullptr, true}, {"是", "", true},     {"2", " 2 ", false},  // blanks around values
                                                                          // are not part of them
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first_run) + " / " + (c.exoneration ? c.exoneration : "(none)"));
        std::string content =
            std::string("[Software\\Velmoraxt]\n是否首次启运行 = ") + c.first_run + "\n";
        if (c.exoneration) content += std::string("Exoneration =") + c.exoneration + "\n";
        write_raw(content);
        const std::optional<std::string> before = read_whole_file(file());

        const FirstRunDecision decision = check_first_run_value(*store_, "Velmora");
        EXPECT_EQ(decision.first_run_value, gbk_from_utf8(c.first_run));
        EXPECT_EQ(decision.show_agreement, c.show_agreement);
        // Identical bytes prove the check wrote nothing.
        EXPECT_EQ(read_whole_file(file()), before);
    }
}

TEST_F(FirstRunTest, TheKeyFollowsTheSoftwareName) {
    write_raw("[Software\\Velmoraxt]\n是否首次启运行=1\nExoneration=2\n");
    // Under another name the key differs, so this is a first start there, and Velmora's key is
    // left at "1".
    const FirstRunDecision other = check_first_run_value(*store_, "Other");
    EXPECT_EQ(other.first_run_value, "2");
    EXPECT_TRUE(other.show_agreement);
    EXPECT_EQ(store_->read_text("Software\\Otherxt", first_run_value_name()), "2");
    EXPECT_EQ(store_->read_text("Software\\Velmoraxt", first_run_value_name()), "1");
}

TEST_F(FirstRunTest, GarbageRegistryReadsAsEmptyAndIsWrittenOver) {
    // Holds a zero byte, bytes that start no valid GBK character, and broken lines; sizeof minus 1
    // keeps the zero byte but drops the terminator.
    static const char noise[] = "\x00\x81\xfe\n=\n[\n\xff\xff";
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << std::string(noise, sizeof noise - 1);
    const FirstRunDecision decision = check_first_run_value(*store_, "Velmora");
    EXPECT_EQ(decision.first_run_value, "2");
    EXPECT_TRUE(decision.show_agreement);
    EXPECT_EQ(store_->read_text("Software\\Velmoraxt", first_run_value_name()), "2");
}

TEST_F(FirstRunTest, AnUnwritableRegistryStillGivesADecision) {
    // A file where the store's folder should be: nothing can be written.
    fs::create_directories(folder_);
    // The file named Velmora blocks creating the store's folder.
    std::ofstream(folder_ / "Velmora") << "in the way";
    const FirstRunDecision decision = check_first_run_value(*store_, "Velmora");
    EXPECT_EQ(decision.first_run_value, "2");
    EXPECT_TRUE(decision.show_agreement);
    // Nothing could be stored, so the value reads back empty, yet the decision is still "2" with
    // the agreement shown.
    EXPECT_EQ(store_->read_text("Software\\Velmoraxt", first_run_value_name()), "");
}

}  // namespace
}  // namespace velmora
