// The update window and the message boxes under a real window manager
// (openbox, no compositor): what the manager frames and draws.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/app_state.h"
#include "launch/version_check_qt.h"
#include "platform/desktop_qt.h"
#include "support/x11_screen.h"
#include "ui/skin_style.h"
#include "update/remote_config.h"
#include "windows/update_window.h"

namespace velmora {
namespace {

using testing::paint_desktop;
using testing::screen_pixel;
using testing::x11_atom;
using testing::x11_connection;

constexpr int kGenerousWaitMs = 60000;  // only so a broken build cannot hang
constexpr std::uint32_t kDesktop = 0x00FF00;

std::vector<std::uint32_t> cardinals(xcb_window_t window, const char* name, xcb_atom_t type) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        x11_connection(),
        xcb_get_property(x11_connection(), 0, window, x11_atom(name), type, 0, 64), nullptr);
    std::vector<std::uint32_t> values;
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

xcb_window_t id_of(QWidget& window) {
    return static_cast<xcb_window_t>(window.winId());
}

TEST(UpdateWindowOnX11, FramelessWithTheDesktopInItsCorners) {
    paint_desktop(kDesktop);
    ASSERT_FALSE(compositing_active());
    RemoteConfig config;
    config.bb_id = "1.3";
    UpdateWindowOptions options;
    options.ask_service_again = false;
    UpdateWindow window(config, options);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kGenerousWaitMs));
    // The manager draws no frame: its extents are all 0 (a framed window has
    // a title bar and a border, and openbox offers to maximise it).
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return cardinals(id_of(window), "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL).size() == 4;
        },
        kGenerousWaitMs));
    EXPECT_EQ(cardinals(id_of(window), "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL),
              (std::vector<std::uint32_t>{0, 0, 0, 0}));
    const QRect area(testing::screen_position(id_of(window)), window.size());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return screen_pixel(area.center()) != kDesktop; }, kGenerousWaitMs));
    EXPECT_EQ(screen_pixel(area.topLeft()), kDesktop);
    EXPECT_EQ(screen_pixel(area.topRight()), kDesktop);
    EXPECT_EQ(screen_pixel(area.bottomLeft()), kDesktop);
    EXPECT_EQ(screen_pixel(area.bottomRight()), kDesktop);
    EXPECT_NE(screen_pixel(area.topLeft() + QPoint(0, area.height() / 2)), kDesktop);
    // With VELMORA_SHOTS set to a folder: the README's picture of it.
    if (const char* folder = std::getenv("VELMORA_SHOTS"); folder && *folder) {
        QTest::qWait(300);  // painted
        window.grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/update-window.png"));
    }

    // Its own close button ends it.
    QSignalSpy closed(&window, &UpdateWindow::closed);
    QWidget* close = window.findChild<QWidget*>(QStringLiteral("按钮EX_关闭"));
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(closed.count(), 1);
}

// What the box that pops up shows, then it is answered with `answer`.
struct SeenBox {
    QString text;
    QString caption;
    QColor panel;
    std::vector<std::uint32_t> frame;  // _NET_FRAME_EXTENTS
    int button_offset = -1;            // centre of the buttons less the box's centre
};

void answer_next_box(SeenBox& seen, QMessageBox::StandardButton answer, QTimer& poll) {
    QObject::connect(&poll, &QTimer::timeout, [&seen, answer, &poll] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        // The manager has taken it on and said what frame it drew.
        const auto frame = cardinals(id_of(*box), "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
        if (frame.size() != 4) return;
        poll.stop();
        seen.text = box->text();
        seen.panel = box->palette().color(QPalette::Window);
        seen.frame = frame;
        if (auto* caption = box->findChild<QLabel*>(QStringLiteral("velmora_box_caption")))
            seen.caption = caption->isVisible() ? caption->text() : QString();
        QRect buttons;
        for (QAbstractButton* button : box->findChildren<QPushButton*>())
            if (button->isVisible()) buttons |= QRect(button->mapTo(box, QPoint()), button->size());
        seen.button_offset = std::abs(buttons.center().x() - box->rect().center().x());
        box->done(answer);
    });
    poll.start(20);
}

// The question "更新提醒" was in the light default style, and framed boxes
// carry the manager's minimise and maximise buttons.
TEST(UpdateWindowOnX11, TheUpdateQuestionAndOtherBoxesShareOneFramelessDarkLook) {
    const QColor panel = ui::color_of_argb(ui::skin::kPanelTop);
    const std::vector<std::uint32_t> no_frame{0, 0, 0, 0};
    {
        RemoteConfig config;
        config.bb_id = "1.3";
        config.qzgx = "0";
        AppState state;
        std::unique_ptr<UpdateWindow> window;
        SeenBox seen;
        QTimer poll;
        answer_next_box(seen, QMessageBox::No, poll);
        UpdateWindowOptions options;
        options.ask_service_again = false;
        EXPECT_TRUE(check_version(config, state, options, window));  // No: on to the main window
        EXPECT_FALSE(seen.text.isEmpty());
        EXPECT_EQ(seen.caption, QStringLiteral("更新提醒"));
        EXPECT_EQ(seen.panel, panel);
        EXPECT_EQ(seen.frame, no_frame);
        EXPECT_LE(seen.button_offset, 2);
    }
    {
        SeenBox seen;
        QTimer poll;
        answer_next_box(seen, QMessageBox::Ok, poll);
        timed_message_box(QStringLiteral("您未选择 已完成阅读"), QStringLiteral("提醒！"), 0, -1);
        EXPECT_EQ(seen.text, QStringLiteral("您未选择 已完成阅读"));
        EXPECT_EQ(seen.caption, QStringLiteral("提醒！"));
        EXPECT_EQ(seen.panel, panel);
        EXPECT_EQ(seen.frame, no_frame);
        EXPECT_LE(seen.button_offset, 2);  // the one OK button is centred
    }
}

}  // namespace
}  // namespace velmora
