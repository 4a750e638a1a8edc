// The program itself, started as a user starts it, on a real X server with
// openbox: docking at both edges of the screen and ending on SIGTERM, driven
// by a pointer faked through XTEST.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/settings_file.h"
#include "data/program_text.h"
#include "net/endpoints.h"
#include "support/accepted_profile.h"
#include "support/loopback_servers.h"
#include "support/sample_server_suite.h"
#include "support/temp_folder.h"
#include "support/x11_screen.h"
#include "update/version_check.h"

namespace velmora {
namespace {

using testing::fake_button;
using testing::fake_pointer_motion;
using testing::RawHttpServer;
using testing::RawReply;
using testing::rows_on_screen;
using testing::rows_showing_window;
using testing::screen_position;
using testing::x11_connection;
using testing::x11_root;

constexpr int kGenerousWaitMs = 60000;  // only so a broken build cannot hang
constexpr std::uint32_t kDesktop = 0x00FF00;

bool owned_by(xcb_window_t window, qint64 pid) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        x11_connection(),
        xcb_get_property(x11_connection(), 0, window, testing::x11_atom("_NET_WM_PID"),
                         XCB_ATOM_CARDINAL, 0, 1),
        nullptr);
    const bool owned = reply && xcb_get_property_value_length(reply) == 4 &&
                       *static_cast<const std::uint32_t*>(xcb_get_property_value(reply)) == pid;
    std::free(reply);
    return owned;
}

bool viewable(xcb_window_t window) {
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
        x11_connection(), xcb_get_window_attributes(x11_connection(), window), nullptr);
    const bool shown = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return shown;
}

// The shown window of process `pid`: a child of the root or of a frame.
xcb_window_t shown_window_of(qint64 pid, xcb_window_t parent, int depth = 0) {
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(x11_connection(), xcb_query_tree(x11_connection(), parent), nullptr);
    if (!tree) return XCB_NONE;
    xcb_window_t found = XCB_NONE;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && found == XCB_NONE; ++i) {
        if (owned_by(children[i], pid) && viewable(children[i]))
            found = children[i];
        else if (depth == 0)
            found = shown_window_of(pid, children[i], 1);
    }
    std::free(tree);
    return found;
}

class ProgramOnX11 : public SampleServerSuite {
  protected:
    void SetUp() override {
        temp_ = std::make_unique<TempFolder>("velmora_program_x11_");
        testing::write_accepted_profile(temp_->path() / "config");
    }

    // Starts the program with docking on at (500, -100), against the sample
    // sources and `service`.
    void start_program(RawHttpServer& service) {
        Endpoints endpoints = server_->endpoints();
        endpoints.service_base_url = "http://127.0.0.1:" + std::to_string(service.port());
        const auto endpoints_file = temp_->path() / "endpoints.ini";
        ASSERT_TRUE(save_endpoints(endpoints, endpoints_file));
        SettingsRecord settings;
        settings.current_source = 2;
        settings.dock_at_edge = true;
        ASSERT_TRUE(write_settings_file(settings_file(), settings));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           QString::fromStdString((temp_->path() / "config").string()));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        program_.setProcessEnvironment(environment);
        program_.setProcessChannelMode(QProcess::ForwardedChannels);
        program_.start(
            QStringLiteral(VELMORA_BINARY),
            {QStringLiteral("--endpoints"), QString::fromStdString(endpoints_file.string()),
             QStringLiteral("--settings"), QString::fromStdString(settings_file().string()),
             QStringLiteral("--position"), QStringLiteral("500,-100")});
        ASSERT_TRUE(program_.waitForStarted(kGenerousWaitMs));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                window_ = shown_window_of(program_.processId(), x11_root());
                return window_ != XCB_NONE;
            },
            kGenerousWaitMs));
    }

    std::filesystem::path settings_file() const { return temp_->path() / "newqz.ini"; }

    // Waits until the window has lain docked for a while, then checks that
    // only its strip shows at the edge.
    void expect_only_the_strip(bool top) {
        const int screen_height = QGuiApplication::primaryScreen()->geometry().height();
        auto docked = [&] {
            return rows_on_screen(window_) <= 3 &&
                   (top ? screen_position(window_).y() <= 0
                        : screen_position(window_).y() >= screen_height - 3);
        };
        ASSERT_TRUE(QTest::qWaitFor(docked, kGenerousWaitMs));
        QTest::qWait(500);  // nothing moves it again
        EXPECT_TRUE(docked());
        const int showing = rows_showing_window(650, top ? 0 : screen_height - 40, 40, kDesktop);
        EXPECT_GE(showing, 1);
        EXPECT_LE(showing, 3);
    }

    // Moves the window as a window manager's move would.
    void move_window(int x, int y) {
        const uint32_t place[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
        xcb_configure_window(x11_connection(), window_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y,
                             place);
        xcb_flush(x11_connection());
    }

    // The pointer touches the strip: the whole window comes back.
    void touch_strip(bool top) {
        const int screen_height = QGuiApplication::primaryScreen()->geometry().height();
        fake_pointer_motion(650, top ? 0 : screen_height - 1);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return rows_on_screen(window_) == 542 &&
                       testing::screen_pixel({650, screen_position(window_).y() + 300}) != kDesktop;
            },
            kGenerousWaitMs));
    }

    std::unique_ptr<TempFolder> temp_;
    QProcess program_;
    xcb_window_t window_ = XCB_NONE;
};

TEST_F(ProgramOnX11, DocksToAStripAtBothEdgesComesBackWhenTouchedAndEndsOnSigterm) {
    // Announces the program's own version: no update question.
    RawHttpServer service([](const std::string&) {
        return RawReply{RawHttpServer::reply(
            "200 OK", "", std::string(R"({"bb_id":")") + kLocalVersion + R"("})")};
    });
    testing::paint_desktop(kDesktop);
    fake_pointer_motion(1500, 500);
    start_program(service);
    const int screen_height = QGuiApplication::primaryScreen()->geometry().height();

    {
        SCOPED_TRACE("top edge");
        expect_only_the_strip(true);
        touch_strip(true);
        fake_pointer_motion(1500, 500);
        expect_only_the_strip(true);
    }
    {
        SCOPED_TRACE("bottom edge");
        // Moved over the bottom edge with the pointer just beside it, it
        // sits on the line above the edge; the pointer leaves and it slides
        // down.
        fake_pointer_motion(495, screen_height - 20);
        move_window(500, screen_height - 300);
        const int line_top = screen_height - 30 - 542;
        EXPECT_TRUE(QTest::qWaitFor([&] { return screen_position(window_).y() == line_top; },
                                    kGenerousWaitMs));
        fake_pointer_motion(1500, 500);
        expect_only_the_strip(false);
        touch_strip(false);
        fake_pointer_motion(1500, 500);
        expect_only_the_strip(false);
    }

    // Back at the top and touched, the pointer goes on inside the window to
    // the Toutiao tab: the click changes the stored source. SIGTERM (a
    // session logging out) then ends the program as a close.
    move_window(500, -100);
    expect_only_the_strip(true);
    touch_strip(true);
    const QPoint shown_at = screen_position(window_);
    fake_pointer_motion(shown_at.x() + 185, shown_at.y() + 75);
    fake_button(true);
    fake_button(false);
    QTest::qWait(500);
    ::kill(static_cast<pid_t>(program_.processId()), SIGTERM);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return program_.state() == QProcess::NotRunning; }, kGenerousWaitMs));
    EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program_.exitCode(), 0);
    const SettingsFileContent stored = read_settings_file(settings_file());
    EXPECT_EQ(stored.state, SettingsFileState::valid);
    EXPECT_EQ(stored.record.current_source, 3);
    EXPECT_TRUE(stored.record.dock_at_edge);
}

}  // namespace
}  // namespace velmora
