// The session autostart entry: written for the running program, quoted as
// the desktop entry format wants, recognised as off when a desktop hides it,
// and removed again.
#include "platform/autostart.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/file_io.h"
#include "support/temp_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using AutostartTest = TempFolderTest;

TEST(Autostart, ExecNamesTheProgramQuotedWhereItMustBe) {
    struct Case {
        const char* program;
        const char* exec;
    };
    const Case cases[] = {
        {"/usr/bin/velmora", "Exec=/usr/bin/velmora\n"},
        {"/home/ann/My Apps/velmora", "Exec=\"/home/ann/My Apps/velmora\"\n"},
        // Exec escapes ", `, $ and \ inside quotes; the string value escapes
        // the backslashes once more; % is doubled.
        {"/opt/a\"b$c`d\\e%f/velmora", "Exec=\"/opt/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f/velmora\"\n"},
        {"/opt/热榜/velmora", "Exec=\"/opt/热榜/velmora\"\n"},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> text = autostart_entry_text(c.program);
        ASSERT_TRUE(text) << c.program;
        EXPECT_NE(text->find(c.exec), std::string::npos) << *text;
        EXPECT_EQ(text->rfind("[Desktop Entry]\n", 0), 0u);
    }
    EXPECT_FALSE(autostart_entry_text("/opt/line\nbreak/velmora"));
}

TEST_F(AutostartTest, WrittenReadBackAndRemoved) {
    const fs::path entry = folder_ / "config/autostart/app.velmora.Velmora.desktop";
    EXPECT_FALSE(autostart_enabled(entry));
    ASSERT_TRUE(set_autostart(true, "/usr/bin/velmora", entry));
    EXPECT_TRUE(autostart_enabled(entry));
    EXPECT_NE(read_whole_file(entry).value_or("").find("Exec=/usr/bin/velmora\n"),
              std::string::npos);
    ASSERT_TRUE(set_autostart(false, "/usr/bin/velmora", entry));
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(autostart_enabled(entry));
    // Removing what is not there is no failure.
    EXPECT_TRUE(set_autostart(false, "/usr/bin/velmora", entry));
    // Nothing is written for a path no entry can hold, nor where no folder
    // can be made.
    EXPECT_FALSE(set_autostart(true, "/opt/line\nbreak/velmora", entry));
    EXPECT_FALSE(fs::exists(entry));
    std::ofstream(folder_ / "file") << "x";
    EXPECT_FALSE(set_autostart(true, "/usr/bin/velmora", folder_ / "file/autostart/e.desktop"));
}

TEST_F(AutostartTest, ADesktopsOwnOffSwitchCountsAsOff) {
    const fs::path entry = folder_ / "entry.desktop";
    struct Case {
        const char* text;
        bool enabled;
    };
    const Case cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=velmora\n", true},
        {"[Desktop Entry]\r\nExec = velmora\r\n", true},
        {"[Desktop Entry]\nExec=velmora\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=velmora\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nType=Application\n", false},
        {"[Other]\nExec=velmora\n", false},
        {"\xff\xfe garbage", false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(write_file_atomically(entry, c.text));
        EXPECT_EQ(autostart_enabled(entry), c.enabled) << c.text;
    }
}

}  // namespace
}  // namespace velmora
