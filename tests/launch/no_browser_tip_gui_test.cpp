// Opening an address on a desktop where no browser can be started: the user
// gets a tip instead of a click that does nothing.
#include <gtest/gtest.h>

#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "launch/start_up_qt.h"
#include "platform/shell_open.h"
#include "support/temp_folder.h"
#include "ui/tip_box.h"

namespace velmora {
namespace {

constexpr int kGenerousWaitMs = 60000;  // only so a broken build cannot hang

class NoBrowserTip : public TempFolderTest {
  protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        const char* path = std::getenv("PATH");
        saved_path_ = path ? path : "";
        tell_when_no_browser_opens(true);
    }
    void TearDown() override {
        tell_when_no_browser_opens(false);
        ::setenv("PATH", saved_path_.c_str(), 1);
        ui::close_tip();
        TempFolderTest::TearDown();
    }
    // A PATH whose xdg-open ends with `code` (3: it found no browser).
    void xdg_open_ending_with(int code) {
        const std::filesystem::path bin = folder_ / "bin";
        std::filesystem::create_directories(bin);
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\nexit " << code << "\n";
        std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
        ::setenv("PATH", bin.c_str(), 1);
    }

    std::string saved_path_;
};

TEST_F(NoBrowserTip, NoXdgOpenOrNoBrowserShowsTheTip) {
    ::setenv("PATH", (folder_ / "nothing").c_str(), 1);
    open_with_default_handler("https://s.weibo.com/top/summary");
    EXPECT_TRUE(QTest::qWaitFor([] { return ui::tip_text() == kNoBrowserTip; }, kGenerousWaitMs));
    ui::close_tip();

    xdg_open_ending_with(3);
    open_with_default_handler("https://s.weibo.com/top/summary");
    EXPECT_TRUE(QTest::qWaitFor([] { return ui::tip_text() == kNoBrowserTip; }, kGenerousWaitMs));
}

TEST_F(NoBrowserTip, AnOpenedAddressShowsNoTip) {
    xdg_open_ending_with(0);
    open_with_default_handler("https://s.weibo.com/top/summary");
    QTest::qWait(500);
    EXPECT_FALSE(ui::tip_shown());
}

}  // namespace
}  // namespace velmora
