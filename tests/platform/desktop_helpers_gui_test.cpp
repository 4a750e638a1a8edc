// Desktop helpers on the offscreen platform, where no window manager keeps
// the topmost and taskbar states: what the helpers remember, activation, the
// clipboard snapshot, the process window and the self-closing message box.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <set>

#include "platform/desktop_qt.h"
#include "platform/qt_translations_qt.h"

namespace velmora {
namespace {

constexpr int kGenerousWaitMs = 30000;  // only so a broken build cannot hang

// Shows the window and waits until Qt reports it active. As an ASSERT inside a void helper, a
// failure ends only this helper, not the calling test.
void show_and_activate(QWidget& window) {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }, kGenerousWaitMs));
}

// Scales a logical point to device pixels: at ratio 2, (15, 25) reads pixel (30, 50).
QColor pixel_at(const QImage& image, QPoint logical, qreal ratio) {
    return image.pixelColor(QPoint(int(logical.x() * ratio), int(logical.y() * ratio)));
}

TEST(WindowSnapshotTest, TheClipboardGetsThePictureAtTheWindowsSize) {
    QWidget window;
    window.resize(308, 542);
    window.setStyleSheet("background: rgb(0, 0, 255)");
    QWidget marker(&window);
    marker.setStyleSheet("background: rgb(255, 0, 0)");
    // The red marker spans x 10 to 39 and y 20 to 59, so (15, 25) lies inside it while (2, 2) and
    // (45, 65) fall on the blue window.
    marker.setGeometry(10, 20, 30, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kGenerousWaitMs));

    copy_window_snapshot(&window);

    const QImage picture = QGuiApplication::clipboard()->image();
    const qreal ratio = window.devicePixelRatioF();
    ASSERT_FALSE(picture.isNull());
    // The size is in device pixels: at ratio 1.5 the picture is 462 by 813.
    EXPECT_EQ(picture.size(), QSize(int(308 * ratio), int(542 * ratio)));
    // The window's own picture, not an empty or shifted one.
    EXPECT_EQ(pixel_at(picture, {2, 2}, ratio), QColor(0, 0, 255));
    EXPECT_EQ(pixel_at(picture, {15, 25}, ratio), QColor(255, 0, 0));
    EXPECT_EQ(pixel_at(picture, {45, 65}, ratio), QColor(0, 0, 255));
}

TEST(WindowSnapshotTest, NoWindowLeavesTheClipboardEmpty) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Text is put there first, so an empty text afterwards shows the call cleared the clipboard
    // rather than leaving it alone.
    clipboard->setText("earlier text");
    copy_window_snapshot(nullptr);
    EXPECT_TRUE(clipboard->image().isNull());
    EXPECT_TRUE(clipboard->text().isEmpty());
}

// Offscreen, no window manager keeps the state, so is_topmost reports what set_topmost remembered.
TEST(TopmostFallbackTest, StateIsRememberedAndOnlyOnActivates) {
    QWidget first;
    QWidget second;
    QWidget child(&first);
    show_and_activate(first);
    show_and_activate(second);
    const Qt::WindowFlags flags_before = first.windowFlags();

    EXPECT_FALSE(is_topmost(&first));
    // Turning off a state that is already off still reports success.
    EXPECT_TRUE(set_topmost(&first, false));
    QCoreApplication::processEvents();
    EXPECT_FALSE(is_topmost(&first));
    EXPECT_EQ(QApplication::activeWindow(), &second);  // off never activates

    EXPECT_TRUE(set_topmost(&child, true));  // acts on the child's window
    // The state is kept per top-level window, so the child reports it as well.
    EXPECT_TRUE(is_topmost(&first));
    EXPECT_TRUE(is_topmost(&child));
    EXPECT_FALSE(is_topmost(&second));
    // Turning topmost on activates the window.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return QApplication::activeWindow() == &first; }, kGenerousWaitMs));

    // second is made active again, so the next step can show that turning topmost off leaves
    // activation alone.
    show_and_activate(second);
    EXPECT_TRUE(set_topmost(&first, false));
    QCoreApplication::processEvents();
    EXPECT_FALSE(is_topmost(&first));
    EXPECT_EQ(QApplication::activeWindow(), &second);

    // The band is a window-manager state, never a Qt flag (changing that
    // flag re-creates and hides a shown window).
    EXPECT_EQ(first.windowFlags(), flags_before);
    // Still visible: the window was not re-created and hidden.
    EXPECT_TRUE(first.isVisible());
    // A null window is refused and is never reported as topmost.
    EXPECT_FALSE(set_topmost(nullptr, true));
    EXPECT_FALSE(is_topmost(nullptr));
}

TEST(TaskbarFallbackTest, TabStateIsRemembered) {
    TaskbarHelper helper;
    QWidget window;
    QWidget child(&window);
    window.show();
    ASSERT_TRUE(helper.initialised());
    // A shown window starts with a taskbar tab.
    EXPECT_TRUE(TaskbarHelper::has_tab(&window));
    // Like set_topmost, the helper acts on the child's top-level window.
    EXPECT_TRUE(helper.delete_tab(&child));
    EXPECT_FALSE(TaskbarHelper::has_tab(&window));
    EXPECT_TRUE(helper.add_tab(&window));
    EXPECT_TRUE(TaskbarHelper::has_tab(&child));
    EXPECT_FALSE(helper.add_tab(nullptr));
    EXPECT_FALSE(helper.delete_tab(nullptr));
    EXPECT_FALSE(TaskbarHelper::has_tab(nullptr));
}

// foreground_focus_window prefers the focus widget, then the active window, and gives nullptr when
// neither exists.
TEST(FocusWindowTest, FocusWidgetThenActiveWindow) {
    QWidget window;
    QLineEdit edit(&window);
    show_and_activate(window);
    edit.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit.hasFocus(); }, kGenerousWaitMs));
    EXPECT_EQ(foreground_focus_window(), &edit);
    edit.clearFocus();
    // Asserted so that the next check really exercises the active-window fallback.
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(foreground_focus_window(), &window);
    window.hide();
    ASSERT_TRUE(
        QTest::qWaitFor([] { return QApplication::activeWindow() == nullptr; }, kGenerousWaitMs));
    EXPECT_EQ(foreground_focus_window(), nullptr);
}

// find_process_window takes a process id and a time allowance in milliseconds.
TEST(ProcessWindowTest, FirstVisibleTopLevelWithoutParentOfThisProcessOnly) {
    const qint64 self = QCoreApplication::applicationPid();
    QWidget hidden;
    hidden.resize(50, 50);
    QWidget main_window;
    QDialog owned(&main_window);  // a top-level window, but it has a parent
    // hidden was never shown and main_window is not shown yet, so nothing qualifies.
    EXPECT_EQ(find_process_window(self, 1000), nullptr);
    owned.show();
    // The shown dialog is top-level but has a parent, so it is skipped.
    EXPECT_EQ(find_process_window(self, 1000), nullptr);

    main_window.show();
    // Raising the dialog above main_window does not change the answer.
    owned.raise();
    EXPECT_EQ(find_process_window(self, 1000), &main_window);
    EXPECT_EQ(find_process_window(self + 1, 1000), nullptr);
    EXPECT_EQ(find_process_window(self, 0), nullptr);  // no time to look
}

// Records what run_box saw; shown stays false when no message box was modal.
struct BoxSeen {
    bool shown = false;
    QString text;
    QString title;
    QWidget* owner = nullptr;
    std::set<QMessageBox::StandardButton> buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Looks at the box once its modal loop runs; nobody presses anything.
BoxSeen run_box(const std::function<void()>& open) {
    BoxSeen seen;
    // A zero-delay timer fires once open() is blocked in the box's modal loop, so the box is read
    // while it is up.
    QTimer::singleShot(0, [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seen.shown = true;
        seen.text = box->text();
        seen.title = box->windowTitle();
        seen.owner = box->parentWidget();
        seen.icon = box->icon();
        for (QAbstractButton* button : box->buttons())
            seen.buttons.insert(box->standardButton(button));
    });
    open();
    return seen;
}

TEST(TimedMessageBoxTest, ClosesItselfOwnedByTheProcessWindow) {
    QWidget main_window;
    main_window.show();
    const BoxSeen seen =
        run_box([] { timed_message_box("您未选择 已完成阅读", "提醒！", 0, 200); });
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.text, "您未选择 已完成阅读");
    EXPECT_EQ(seen.title, "提醒！");
    // With no owner given, the box is owned by this process's shown window.
    EXPECT_EQ(seen.owner, &main_window);
    EXPECT_EQ(seen.buttons, std::set{QMessageBox::Ok});
    // No modal widget remains once timed_message_box has returned.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(TimedMessageBoxTest, DefaultsAndStyles) {
    const BoxSeen plain = run_box([] { timed_message_box("text", {}, 0, 200); });
    ASSERT_TRUE(plain.shown);
    EXPECT_EQ(plain.owner, nullptr);  // no window of this process is shown
    // The one-argument call passes no time-out, so its own 200 ms timer closes the box; this case
    // checks the default title.
    const BoxSeen defaults = run_box([] {
        QTimer::singleShot(200, [] {
            if (auto* box = QApplication::activeModalWidget()) box->close();
        });
        timed_message_box("text");
    });
    EXPECT_EQ(defaults.title, "友情提醒");

    struct Case {
        int style;
        std::set<QMessageBox::StandardButton> buttons;
        QMessageBox::Icon icon;
    };
    // Read from the cases, the low hex digit picks the buttons and the next digit the icon. For
    // example, 0x24 gives Yes/No (4) with Question (0x20), and 0x10 gives OK with Critical; 0x57
    // and 0x0F hold digits outside the tables.
    const Case cases[] = {
        {0x01, {QMessageBox::Ok, QMessageBox::Cancel}, QMessageBox::NoIcon},
        {0x24, {QMessageBox::Yes, QMessageBox::No}, QMessageBox::Question},
        {0x33, {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}, QMessageBox::Warning},
        {0x10, {QMessageBox::Ok}, QMessageBox::Critical},
        {0x45, {QMessageBox::Retry, QMessageBox::Cancel}, QMessageBox::Information},
        // Codes outside the tables: one OK button, no icon.
        {0x57, {QMessageBox::Ok}, QMessageBox::NoIcon},
        {0x0F, {QMessageBox::Ok}, QMessageBox::NoIcon},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        const BoxSeen seen = run_box([&] { timed_message_box("text", "caption", c.style, 200); });
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(seen.buttons, c.buttons);
        EXPECT_EQ(seen.icon, c.icon);
    }
}

// The owner is deleted from inside the box's loop; with no time-out (-1), the call can only return
// because the box goes with its owner.
TEST(TimedMessageBoxTest, AnOwnerDestroyedWhileTheBoxRunsTakesTheBoxAlong) {
    auto* owner = new QWidget;
    owner->show();
    QTimer::singleShot(0, [owner] { delete owner; });
    timed_message_box("text", "caption", 0, -1, owner);  // returns without a time-out
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(NotificationAreaTest, NothingToCleanOnLinux) {
    // windows_version_code is 0 on Linux, and cleaning the notification area leaves a shown window
    // alone.
    EXPECT_EQ(windows_version_code(), 0);
    QWidget window;
    window.show();
    clean_notification_area();
    EXPECT_TRUE(window.isVisible());
}

TEST(QtTranslationsTest, TheFolderDialogSpeaksChinese) {
    // A second call also succeeds.
    ASSERT_TRUE(install_qt_translations());
    EXPECT_TRUE(install_qt_translations());  // once is enough
    // The settings window's folder dialog, as Qt draws it itself.
    QFileDialog dialog(nullptr, QStringLiteral("请选择保存目录"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // Qt draws its own dialog here, so its buttons and labels are widgets that findChildren can
    // reach.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.show();
    QStringList texts;
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
        texts << button->text();
    for (const QLabel* label : dialog.findChildren<QLabel*>()) texts << label->text();
    // Button and label texts are joined with | into one string for the checks.
    const QString all = texts.join(QLatin1Char('|'));
    EXPECT_TRUE(all.contains(QStringLiteral("取消"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("查找范围"))) << all.toStdString();  // "Look in"
    // No English strings may remain beside the translated ones.
    EXPECT_FALSE(all.contains(QStringLiteral("Cancel"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("Look in"))) << all.toStdString();
}

}  // namespace
}  // namespace velmora
