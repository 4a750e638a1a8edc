// The program under a Wayland session (headless weston), started as the menu
// starts it, without QT_QPA_PLATFORM: with XWayland it runs on X11 there,
// maps its window where it asked and fills its list; without XWayland it
// runs on Wayland itself, fills its list and says that docking and topmost
// are off. Run through tests/support/with_weston.sh.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/settings_file.h"
#include "net/endpoints.h"
#include "support/accepted_profile.h"
#include "support/loopback_servers.h"
#include "support/sample_server_suite.h"
#include "support/temp_folder.h"
#include "support/x11_screen.h"
#include "update/version_check.h"

namespace velmora {
namespace {

using testing::RawHttpServer;
using testing::RawReply;
using testing::screen_position;
using testing::x11_connection;
using testing::x11_root;

constexpr int kGenerousWaitMs = 60000;  // only so a broken build cannot hang

bool under_xwayland() {
    return !qEnvironmentVariableIsEmpty("DISPLAY");
}

// The viewable window of process `pid` below `parent` (a child of the root
// or of a frame).
xcb_window_t shown_window_of(qint64 pid, xcb_window_t parent, int depth = 0) {
    xcb_connection_t* connection = x11_connection();
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, parent), nullptr);
    if (!tree) return XCB_NONE;
    xcb_window_t found = XCB_NONE;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && found == XCB_NONE; ++i) {
        xcb_get_property_reply_t* owner = xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, children[i], testing::x11_atom("_NET_WM_PID"),
                             XCB_ATOM_CARDINAL, 0, 1),
            nullptr);
        const bool owned = owner && xcb_get_property_value_length(owner) == 4 &&
                           *static_cast<const std::uint32_t*>(xcb_get_property_value(owner)) == pid;
        std::free(owner);
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, children[i]), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (owned && viewable)
            found = children[i];
        else if (depth == 0)
            found = shown_window_of(pid, children[i], 1);
    }
    std::free(tree);
    return found;
}

class ProgramUnderWayland : public SampleServerSuite {
  protected:
    void SetUp() override {
        temp_ = std::make_unique<TempFolder>("velmora_program_weston_");
        testing::write_accepted_profile(temp_->path() / "config");
        Endpoints endpoints = server_->endpoints();
        endpoints.service_base_url = "http://127.0.0.1:" + std::to_string(service_.port());
        ASSERT_TRUE(save_endpoints(endpoints, endpoints_file()));
        SettingsRecord settings;
        settings.current_source = 2;
        settings.dock_at_edge = true;
        ASSERT_TRUE(write_settings_file(settings_file(), settings));
    }

    // Started as a session starts it: the platform left to the program.
    void start(const QStringList& extra) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           QString::fromStdString((temp_->path() / "config").string()));
        program_.setProcessEnvironment(environment);
        program_.start(QStringLiteral(VELMORA_BINARY),
                       QStringList{QStringLiteral("--endpoints"),
                                   QString::fromStdString(endpoints_file().string()),
                                   QStringLiteral("--settings"),
                                   QString::fromStdString(settings_file().string())} +
                           extra);
        ASSERT_TRUE(program_.waitForStarted(kGenerousWaitMs));
    }

    // Runs to the end of a start-up report: the first list filled.
    void expect_the_list_filled() {
        start({QStringLiteral("--startup-report")});
        ASSERT_TRUE(program_.waitForFinished(kGenerousWaitMs));
        EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program_.exitCode(), 0);
        stdout_ = program_.readAllStandardOutput();
        stderr_ = program_.readAllStandardError();
        EXPECT_TRUE(stdout_.contains("filled_at_ns")) << stderr_.toStdString();
    }

    std::filesystem::path endpoints_file() const { return temp_->path() / "endpoints.ini"; }
    std::filesystem::path settings_file() const { return temp_->path() / "newqz.ini"; }

    // Announces the program's own version: no update question.
    RawHttpServer service_{[](const std::string&) {
        return RawReply{RawHttpServer::reply(
            "200 OK", "", std::string(R"({"bb_id":")") + kLocalVersion + R"("})")};
    }};
    std::unique_ptr<TempFolder> temp_;
    QProcess program_;
    QByteArray stdout_;
    QByteArray stderr_;
};

// Weston's own X11 window manager takes a window's place only when it maps
// it and ignores later moves (it drops the position of every configure
// request), so the docking moves themselves cannot be watched here; the
// openbox suite does. What weston shows: the widget is an X11 client of
// XWayland, placed where it asked, its list filled, docking left on.
TEST_F(ProgramUnderWayland, WithXWaylandRunsOnX11WhereItCanPlaceItself) {
    if (!under_xwayland()) GTEST_SKIP() << "runs in the session with XWayland";
    expect_the_list_filled();
    EXPECT_FALSE(stderr_.contains("Wayland without XWayland")) << stderr_.toStdString();

    start({QStringLiteral("--position"), QStringLiteral("500,-100")});
    xcb_window_t window = XCB_NONE;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            window = shown_window_of(program_.processId(), x11_root());
            return window != XCB_NONE;
        },
        kGenerousWaitMs));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return screen_position(window).x() == 500; }, kGenerousWaitMs))
        << screen_position(window).x();
    EXPECT_LE(screen_position(window).y(), 0);
    program_.terminate();
    ASSERT_TRUE(program_.waitForFinished(kGenerousWaitMs));
    EXPECT_EQ(program_.exitCode(), 0);
    EXPECT_FALSE(program_.readAllStandardError().contains("Wayland without XWayland"));
}

TEST_F(ProgramUnderWayland, WithoutXWaylandRunsOnWaylandAndSaysDockingIsOff) {
    if (under_xwayland()) GTEST_SKIP() << "runs in the session without XWayland";
    expect_the_list_filled();
    EXPECT_TRUE(stderr_.contains("Wayland without XWayland")) << stderr_.toStdString();
    // The user's switch is kept for a session where it works.
    EXPECT_TRUE(read_settings_file(settings_file()).record.dock_at_edge);
}

}  // namespace
}  // namespace velmora
