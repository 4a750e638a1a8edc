// Docking on a real X server with a window manager: the docking tick rests
// while nothing moves and wakes when the pointer does.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QGuiApplication>
#include <QTest>
#include <fstream>
#include <memory>

#include "app/settings_cipher.h"
#include "data/program_text.h"
#include "platform/desktop_qt.h"
#include "platform/shell_open.h"
#include "platform/worker_threads.h"
#include "support/sample_server_suite.h"
#include "support/temp_folder.h"
#include "windows/main_window.h"

namespace velmora {
namespace {

constexpr int kGenerousWaitMs = 60000;  // only so a broken build cannot hang

// Moves the pointer as a device would, so the server reports raw motion.
void fake_pointer_motion(int x, int y) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* connection = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen->root,
                        static_cast<int16_t>(x), static_cast<int16_t>(y), XCB_NONE);
    xcb_flush(connection);
}

class DockingOnX11 : public SampleServerSuite {};

TEST_F(DockingOnX11, TheTickRestsAtAnEdgeUntilThePointerMoves) {
    TempFolder temp("velmora_docking_x11_");
    const std::filesystem::path settings = temp.path() / "newqz.ini";
    std::ofstream(settings, std::ios::binary)
        << SettingsCipher::encipher(gbk_from_utf8("1|假|0|假||255|假|真|假||10|假|真"));
    set_address_opener([](const std::string&) {});

    AppState state;
    TaskbarHelper taskbar;
    MainWindowOptions options;
    options.settings_file = settings;
    options.endpoints = server_->endpoints();
    auto window = std::make_unique<MainWindow>(state, taskbar, options);
    window->show();
    fake_pointer_motion(1500, 900);
    QTimer& dock = window->dock_timer();

    // Dragged above the top edge with the pointer away: it slides up, then
    // the tick rests although the window sits at an edge.
    window->move(300, -100);
    const int hidden_top = 2 - window->height();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->y() == hidden_top && !dock.isActive(); },
                                kGenerousWaitMs));
    EXPECT_TRUE(window->docking_active());

    // The pointer at the top of the screen over the window's columns.
    fake_pointer_motion(400, 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->y() == 0; }, kGenerousWaitMs));
    fake_pointer_motion(1500, 900);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->y() == hidden_top; }, kGenerousWaitMs));
    EXPECT_FALSE(is_topmost(window.get()));

    window.reset();
    ASSERT_TRUE(wait_for_workers(kGenerousWaitMs));
    set_address_opener({});
}

}  // namespace
}  // namespace velmora
