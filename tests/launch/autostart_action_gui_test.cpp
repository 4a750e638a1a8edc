// The tray menu's 开机启动 entry: toggling it writes and removes the session
// autostart entry for the program, and a folder that cannot be written
// leaves it unchecked and says so.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <vector>

#include "launch/autostart_action_qt.h"
#include "platform/autostart.h"
#include "platform/file_io.h"
#include "support/temp_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using AutostartAction = TempFolderTest;

TEST_F(AutostartAction, TogglingWritesAndRemovesTheSessionEntry) {
    const fs::path entry = folder_ / "autostart/app.velmora.Velmora.desktop";
    std::vector<QString> failures;
    auto failed = [&failures](const QString& text) { failures.push_back(text); };
    {
        std::unique_ptr<QAction> action(
            make_autostart_action("/opt/Velmora 1.2/velmora", nullptr, failed, entry));
        EXPECT_EQ(action->objectName(), QStringLiteral("菜单项_开机启动"));
        EXPECT_EQ(action->text(), QStringLiteral("开机启动"));
        EXPECT_TRUE(action->isCheckable());
        EXPECT_FALSE(action->isChecked());
        action->trigger();
        EXPECT_TRUE(action->isChecked());
        EXPECT_NE(read_whole_file(entry).value_or("").find("Exec=\"/opt/Velmora 1.2/velmora\"\n"),
                  std::string::npos);
    }
    // A new run finds it on, and switches it off.
    std::unique_ptr<QAction> action(
        make_autostart_action("/usr/bin/velmora", nullptr, failed, entry));
    EXPECT_TRUE(action->isChecked());
    action->trigger();
    EXPECT_FALSE(action->isChecked());
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_TRUE(failures.empty());

    // A file where the folder should be: nothing can be written.
    std::ofstream(folder_ / "blocked") << "x";
    std::unique_ptr<QAction> blocked(make_autostart_action(
        "/usr/bin/velmora", nullptr, failed, folder_ / "blocked/app.velmora.Velmora.desktop"));
    blocked->trigger();
    EXPECT_FALSE(blocked->isChecked());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures.front().startsWith(QStringLiteral("无法写入开机启动项：")));
}

}  // namespace
}  // namespace velmora
