// The main window on a real X server with a window manager (openbox): what
// the manager decides about moves, clicks and docking.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "app/settings_cipher.h"
#include "data/program_text.h"
#include "hotlist/fill_runner_qt.h"
#include "platform/desktop_qt.h"
#include "platform/qt_translations_qt.h"
#include "platform/shell_open.h"
#include "platform/worker_threads.h"
#include "support/sample_server_suite.h"
#include "support/temp_folder.h"
#include "support/x11_screen.h"
#include "ui/skin_control.h"
#include "ui/skin_style.h"
#include "ui/tip_box.h"
#include "windows/main_window.h"
#include "windows/trend_window.h"

namespace velmora {
namespace {

using testing::fake_button;
using testing::fake_pointer_motion;
using testing::has_window_state;
using testing::paint_desktop;
using testing::rows_showing_window;
using testing::screen_pixel;
using testing::warp_pointer;

constexpr int kGenerousWaitMs = 60000;  // only so a broken build cannot hang

// The X server's view of a widget's window.
QPoint screen_position(QWidget& window) {
    return testing::screen_position(static_cast<xcb_window_t>(window.winId()));
}
int rows_on_screen(QWidget& window) {
    return testing::rows_on_screen(static_cast<xcb_window_t>(window.winId()));
}

// With VELMORA_SHOTS set to a folder, saves that part of the screen there as
// NAME.png (the pictures of docs/).
void save_shot(const char* name, QRect area) {
    const char* folder = std::getenv("VELMORA_SHOTS");
    if (!folder || !*folder) return;
    QTest::qWait(300);  // painted
    QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QLatin1String(name) +
              QStringLiteral(".png"));
}

// Stands in for a compositing manager: owns _NET_WM_CM_S0 while it lives.
class FakeCompositor {
  public:
    FakeCompositor() : connection_(xcb_connect(nullptr, nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const xcb_window_t owner = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, owner, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const char name[] = "_NET_WM_CM_S0";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr);
        xcb_set_selection_owner(connection_, owner, atom->atom, XCB_CURRENT_TIME);
        std::free(atom);
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    ~FakeCompositor() { xcb_disconnect(connection_); }

  private:
    xcb_connection_t* connection_;
};

class MainWindowOnX11 : public SampleServerSuite {
  protected:
    void SetUp() override {
        temp_ = std::make_unique<TempFolder>("velmora_main_window_x11_");
        set_address_opener([](const std::string&) {});
    }
    void TearDown() override {
        window_.reset();
        ASSERT_TRUE(wait_for_workers(kGenerousWaitMs));
        set_address_opener({});
        temp_.reset();
    }

    void open_window(const char* utf8_settings_line) {
        const std::filesystem::path settings = temp_->path() / "newqz.ini";
        std::ofstream(settings, std::ios::binary)
            << SettingsCipher::encipher(gbk_from_utf8(utf8_settings_line));
        MainWindowOptions options;
        options.settings_file = settings;
        options.endpoints = server_->endpoints();
        window_ = std::make_unique<MainWindow>(state_, taskbar_, options);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get(), kGenerousWaitMs));
    }
    // Lets the window move to `top_left` and waits until the server has it there.
    void place_window(QPoint top_left) {
        window_->move(top_left);
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen_position(*window_) == top_left; },
                                    kGenerousWaitMs));
    }

    std::unique_ptr<TempFolder> temp_;
    AppState state_;
    TaskbarHelper taskbar_;
    std::unique_ptr<MainWindow> window_;
};

bool wait_for_above(QWidget& window, bool above) {
    return QTest::qWaitFor(
        [&] {
            return has_window_state(static_cast<xcb_window_t>(window.winId()),
                                    "_NET_WM_STATE_ABOVE") == above;
        },
        kGenerousWaitMs);
}

TEST_F(MainWindowOnX11, AlwaysOnTopHoldsFromTheStartWhileDocking) {
    // Stored with docking and always-on-top on: the window once came up
    // without the band, because the docking tick decided it alone.
    open_window("1|假|0|假||255|假|真|假||10|真|真");
    fake_pointer_motion(1500, 900);
    EXPECT_TRUE(wait_for_above(*window_, true));
    QTest::qWait(200);  // many docking ticks
    EXPECT_TRUE(
        has_window_state(static_cast<xcb_window_t>(window_->winId()), "_NET_WM_STATE_ABOVE"));

    // Docked at the top and slid away, it keeps the band as well.
    window_->move(300, -100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows_on_screen(*window_) <= 3; }, kGenerousWaitMs));
    EXPECT_TRUE(
        has_window_state(static_cast<xcb_window_t>(window_->winId()), "_NET_WM_STATE_ABOVE"));

    // Switched off, docking decides again: a free window is not topmost.
    state_.always_on_top = false;
    set_topmost(window_.get(), false);
    fake_pointer_motion(400, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows_on_screen(*window_) == 542; }, kGenerousWaitMs));
    place_window({300, 200});
    EXPECT_TRUE(wait_for_above(*window_, false));
}

TEST_F(MainWindowOnX11, TheDockingTickRestsAtAnEdgeUntilThePointerMoves) {
    open_window("1|假|0|假||255|假|真|假||10|假|真");
    fake_pointer_motion(1500, 900);
    QTimer& dock = window_->dock_timer();

    // Dragged above the top edge with the pointer away: it slides up, then
    // the tick rests although the window sits at an edge.
    window_->move(300, -100);
    auto hidden_and_resting = [&] {
        return rows_on_screen(*window_) <= 3 && !dock.isActive() && window_->docking_active();
    };
    ASSERT_TRUE(QTest::qWaitFor(hidden_and_resting, kGenerousWaitMs));

    // The pointer at the top of the screen over the window's columns.
    fake_pointer_motion(400, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows_on_screen(*window_) == 542; }, kGenerousWaitMs));
    fake_pointer_motion(1500, 900);
    ASSERT_TRUE(QTest::qWaitFor(hidden_and_resting, kGenerousWaitMs));
    EXPECT_FALSE(is_topmost(window_.get()));
}

TEST_F(MainWindowOnX11, AWarpedPointerStillBringsTheDockedWindowBack) {
    open_window("1|假|0|假||255|假|真|假||10|假|真");
    warp_pointer(1500, 900);
    window_->move(300, -100);
    auto hidden = [&] { return rows_on_screen(*window_) <= 3; };
    ASSERT_TRUE(QTest::qWaitFor(hidden, kGenerousWaitMs));
    QTest::qWait(300);  // long enough for the docking timer to rest

    // Over the strip and away again, without raw motion either time.
    warp_pointer(400, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows_on_screen(*window_) == 542; }, kGenerousWaitMs));
    warp_pointer(1500, 900);
    EXPECT_TRUE(QTest::qWaitFor(hidden, kGenerousWaitMs));
}

// openbox keeps windows on screen, so a window moved above the top edge stops
// with 55 pixels showing, and a shape cut to the strip still left those rows
// black on some servers; the docked window must cover only its strip,
// and a touch of the strip must bring it back (also on the Baidu tab, whose
// list rows pause docking while their tip shows).
TEST_F(MainWindowOnX11, DockedUnderAManagerThatKeepsWindowsOnScreenOnlyAStripShows) {
    constexpr std::uint32_t kDesktop = 0x00FF00;
    paint_desktop(kDesktop);
    server_->set_reply("/board", read_fixture("baidu_board.html"));
    open_window("2|假|0|假||255|假|真|假||10|假|真");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->fills().fill_waiting(); }, kGenerousWaitMs));
    const int screen_height = QGuiApplication::primaryScreen()->geometry().height();
    const int column = 500 + 150;
    QTimer& dock = window_->dock_timer();
    auto resting = [&] { return window_->docking_active() && !dock.isActive(); };

    for (const bool top : {true, false}) {
        SCOPED_TRACE(top ? "top edge" : "bottom edge");
        const int line_top = screen_height - 30 - window_->height();
        if (top) {
            fake_pointer_motion(1500, 500);
            window_->move(500, -100);
        } else {
            // Dragged over the bottom line with the pointer just beside it, it
            // sits on the line; the pointer leaves and it slides down.
            fake_pointer_motion(495, screen_height - 20);
            window_->move(500, screen_height - 300);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return resting() && screen_position(*window_).y() == line_top; },
                kGenerousWaitMs));
            fake_pointer_motion(1500, 500);
        }
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return resting() && screen_position(*window_).y() != line_top; },
                            kGenerousWaitMs));
        QTest::qWait(100);
        EXPECT_LE(rows_on_screen(*window_), 3);
        const int edge = top ? 0 : screen_height - 40;
        const int showing = rows_showing_window(column, edge, 40, kDesktop);
        EXPECT_GE(showing, 1);
        EXPECT_LE(showing, 3);
        EXPECT_NE(screen_pixel({column, top ? 1 : screen_height - 2}), kDesktop);  // at the edge
        if (top) save_shot("docked-strip", QRect(400, 0, 508, 60));

        // The pointer touches the strip: the window comes back whole.
        fake_pointer_motion(column, top ? 0 : screen_height - 1);
        const int shown_top = top ? 0 : line_top;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return screen_position(*window_).y() == shown_top &&
                       rows_on_screen(*window_) == 542 &&
                       screen_pixel({column, shown_top + 300}) != kDesktop;
            },
            kGenerousWaitMs));
        EXPECT_TRUE(window_->mask().isEmpty() || window_->mask().contains(QPoint(150, 300)));
    }
}

TEST_F(MainWindowOnX11, ADoubleClickOnTheBackgroundReachesTheWindow) {
    open_window("1|假|0|假||255|假|假|假||10|假|真");
    place_window({500, 200});
    const QPoint background(5, 300);  // the skin beside the list
    QClipboard* clipboard = QGuiApplication::clipboard();

    int pictures = 0;
    for (int attempt = 0; attempt < 10; ++attempt) {
        clipboard->clear();
        QTest::qWait(QApplication::doubleClickInterval() + 50);  // no triple click
        fake_pointer_motion(500 + background.x(), 200 + background.y());
        for (int click = 0; click < 2; ++click) {
            fake_button(true);
            fake_button(false);
        }
        const bool copied =
            QTest::qWaitFor([&] { return clipboard->image().size() == QSize(308, 542); }, 1500);
        if (copied) ++pictures;
        // A click must never have moved the window.
        EXPECT_EQ(screen_position(*window_), QPoint(500, 200)) << attempt;
    }
    EXPECT_GE(pictures, 9);
}

TEST_F(MainWindowOnX11, WithoutACompositorTheRoundedCornersShowTheDesktop) {
    constexpr std::uint32_t kDesktop = 0x00FF00;
    paint_desktop(kDesktop);
    ASSERT_FALSE(compositing_active());  // openbox composes nothing
    open_window("1|假|0|假||128|假|假|假||10|假|真");
    place_window({500, 200});
    // The stored opacity would only darken the skin toward black.
    EXPECT_EQ(window_->findChild<ui::SkinControl*>(QStringLiteral("窗口EX1"))->opacity(), 255);
    EXPECT_EQ(state_.window_alpha, 128);

    window_->open_settings_window();
    QWidget* settings = window_->settings_window();
    ASSERT_NE(settings, nullptr);
    settings->move(900, 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen_position(*settings) == QPoint(900, 200); },
                                kGenerousWaitMs));
    // The tip opens beside the pointer: over the bare desktop.
    fake_pointer_motion(100, 850);
    ASSERT_TRUE(
        QTest::qWaitFor([] { return QCursor::pos() == QPoint(100, 850); }, kGenerousWaitMs));
    ui::pop_up_tip(QStringLiteral("查看全部"), 0xFF2C2C2C, 0xFFFFFFFF, ui::skin_font(9), 0, 255, 0);
    ASSERT_TRUE(ui::tip_shown());
    const QRect tip = ui::tip_geometry();

    const std::pair<const char*, QRect> windows[] = {
        {"main", QRect(500, 200, 308, 542)},
        {"settings", QRect(900, 200, settings->width(), settings->height())},
        {"tip", tip},
    };
    for (const auto& [name, area] : windows) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen_pixel(area.center()) != kDesktop; },
                                    kGenerousWaitMs));
        EXPECT_EQ(screen_pixel(area.topLeft()), kDesktop);
        EXPECT_EQ(screen_pixel(area.bottomRight()), kDesktop);
        EXPECT_NE(screen_pixel(area.topLeft() + QPoint(0, area.height() / 2)), kDesktop);
    }
    save_shot("corners-without-compositor", QRect(480, 180, 820, 580));
    ui::close_tip();

    // Once a compositor runs, the next resize leaves the window whole.
    {
        FakeCompositor compositor;
        ASSERT_TRUE(compositing_active());
        window_->resize(310, 542);
        EXPECT_TRUE(window_->mask().isEmpty());
        window_->apply_opacity(128);
        EXPECT_EQ(window_->findChild<ui::SkinControl*>(QStringLiteral("窗口EX1"))->opacity(), 128);
    }
    // The server lets the selection go once it has seen the client leave.
    ASSERT_TRUE(QTest::qWaitFor([] { return !compositing_active(); }, kGenerousWaitMs));
    window_->resize(308, 542);
    EXPECT_FALSE(window_->mask().isEmpty());
}

// Holds the button down at `grip` (on the screen) and moves the pointer by
// (80, 60); true when `window` followed (the manager may lag a step behind).
bool drag_moves(QWidget& window, QPoint grip) {
    const QPoint start = screen_position(window);
    fake_pointer_motion(grip.x(), grip.y());
    QTest::qWait(50);
    fake_button(true);
    QTest::qWait(50);
    for (int step = 1; step <= 10; ++step) {
        fake_pointer_motion(grip.x() + 8 * step, grip.y() + 6 * step);
        QTest::qWait(20);
    }
    QTest::qWait(100);
    fake_button(false);
    auto followed = [&] {
        const QPoint moved = screen_position(window) - start;
        return std::abs(moved.x() - 80) <= 10 && std::abs(moved.y() - 60) <= 10;
    };
    const bool moved = QTest::qWaitFor(followed, kGenerousWaitMs);
    if (!moved) ADD_FAILURE() << screen_position(window).x() << "," << screen_position(window).y();
    return moved;
}

TEST_F(MainWindowOnX11, TheTitleTextDragsTheWindow) {
    open_window("1|假|0|假||255|假|假|假||10|假|真");
    place_window({500, 200});
    auto* title = window_->findChild<QWidget*>(QStringLiteral("标签EX2"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(drag_moves(*window_, QPoint(500, 200) + title->geometry().center()));
}

TEST_F(MainWindowOnX11, TheSettingsWindowIsDraggedByItsBackground) {
    open_window("1|假|0|假||255|假|假|假||10|假|真");
    window_->open_settings_window();
    QWidget* settings = window_->settings_window();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings, kGenerousWaitMs));
    settings->move(900, 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen_position(*settings) == QPoint(900, 200); },
                                kGenerousWaitMs));
    // A point of the bare skin, away from the rounded corners.
    QWidget* skin = settings->findChild<QWidget*>(QStringLiteral("窗口EX1"));
    ASSERT_NE(skin, nullptr);
    QPoint background(-1, -1);
    for (int y = 20; y < settings->height() - 20 && background.x() < 0; y += 4)
        for (int x = 20; x < settings->width() - 20 && background.x() < 0; x += 4)
            if (settings->childAt(x, y) == skin) background = QPoint(x, y);
    ASSERT_GE(background.x(), 0);
    EXPECT_TRUE(drag_moves(*settings, QPoint(900, 200) + background));
}

// The settings and trend windows once opened over the list at fixed places,
// took no drag on their title texts and the settings window had a taskbar
// entry of its own.
TEST_F(MainWindowOnX11, SideWindowsOpenBesideTheListDragByTheirTitleAndHaveNoTaskbarEntry) {
    open_window("1|假|0|假||255|假|假|假||10|假|真");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const QPoint main_at : {QPoint(200, 150), QPoint(screen.right() - 320, 150)}) {
        place_window(main_at);
        const QRect main(main_at, window_->size());
        window_->open_settings_window();
        window_->open_trend_window({});
        for (QWidget* side :
             {window_->settings_window(), static_cast<QWidget*>(window_->trend_window())}) {
            ASSERT_NE(side, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(side, kGenerousWaitMs));
            const QRect placed(screen_position(*side), side->size());
            EXPECT_FALSE(placed.intersects(main)) << side->objectName().toStdString();
            EXPECT_TRUE(screen.contains(placed)) << side->objectName().toStdString();
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return has_window_state(static_cast<xcb_window_t>(side->winId()),
                                            "_NET_WM_STATE_SKIP_TASKBAR");
                },
                kGenerousWaitMs))
                << side->objectName().toStdString();
            side->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Dragged by the texts of the title strip.
    place_window({100, 100});
    window_->open_settings_window();
    QWidget* settings = window_->settings_window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings, kGenerousWaitMs));
    for (const char* name : {"标签EX2", "标签EX_内容7"}) {
        QWidget* text = settings->findChild<QWidget*>(QString::fromUtf8(name));
        ASSERT_NE(text, nullptr) << name;
        EXPECT_TRUE(drag_moves(*settings, screen_position(*settings) + text->geometry().center()))
            << name;
    }
    window_->open_trend_window({});
    QWidget* trend = window_->trend_window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(trend, kGenerousWaitMs));
    QWidget* trend_title = trend->findChild<QWidget*>(QStringLiteral("标签EX_标题"));
    ASSERT_NE(trend_title, nullptr);
    EXPECT_TRUE(drag_moves(*trend, screen_position(*trend) + trend_title->geometry().center()));
}

// Qt's dialogs and the message boxes on the real platform (its style and
// fonts, not the offscreen ones): Chinese texts, readable buttons.
TEST_F(MainWindowOnX11, DialogsSpeakChineseAndBoxesHaveReadableButtons) {
    ASSERT_TRUE(install_qt_translations());
    open_window("1|假|0|假||255|假|假|假||10|假|真");
    place_window({100, 100});

    QStringList texts;
    QSize button;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        poll.stop();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(modal));
        for (const QAbstractButton* b : modal->findChildren<QAbstractButton*>()) {
            texts << b->text();
            if (qobject_cast<const QPushButton*>(b)) button = b->size();
        }
        for (const QLabel* label : modal->findChildren<QLabel*>()) texts << label->text();
        modal->move(450, 100);
        QTest::qWait(200);
        save_shot(qobject_cast<QMessageBox*>(modal) ? "message-box" : "folder-dialog",
                  modal->frameGeometry().adjusted(-10, -10, 10, 10));
        qobject_cast<QDialog*>(modal)->done(0);
    });

    poll.start(20);
    timed_message_box(QStringLiteral("您未选择 已完成阅读"), QStringLiteral("提醒！"), 0, -1);
    EXPECT_TRUE(texts.contains(QStringLiteral("您未选择 已完成阅读")));
    EXPECT_GE(button.width(), 72);
    EXPECT_GE(button.height(), 26);

    texts.clear();
    poll.start(20);
    QFileDialog::getExistingDirectory(window_.get(), QStringLiteral("请选择保存目录"), QString(),
                                      QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    const QString all = texts.join(QLatin1Char('|'));
    EXPECT_TRUE(all.contains(QStringLiteral("取消"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("查找范围"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("Cancel"))) << all.toStdString();
}

}  // namespace
}  // namespace velmora
