// Desktop operations the windows share: the always-on-top band, the taskbar
// button, the focus window, a window's picture on the clipboard, a message
// box that closes itself, the process's main window and a watch on the
// pointer's motion.
//
// This header is the whole interface. What is the same everywhere lives in
// desktop_qt.cpp; what needs the window system lives in one file per
// desktop, chosen by CMake (desktop_x11_qt.cpp for X11). On X11 the band and
// the taskbar button are EWMH window-manager states changed in place, so the
// window is never re-created or hidden; where no such states exist
// (offscreen) the helpers only remember what was asked.
// Everything here runs on the UI thread.
#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>
#include <memory>

class QWidget;

namespace velmora {

// Moves the top-level window of `window` into (on) or out of (off) the
// always-on-top band without moving, sizing or re-creating it. When on, the
// window is first raised and activated; when off it is never activated.
// False for a null window or a broken display connection.
bool set_topmost(QWidget* window, bool on);

// The state last set by set_topmost for the window (false when never set).
// Cached: no display round trip, so it is cheap enough for every timer tick.
bool is_topmost(const QWidget* window);

// Shows or removes a window's taskbar (and pager) entry.
class TaskbarHelper {
  public:
    // True when the helper can act: a GUI application is running.
    bool initialised() const;
    // True on success; false for a null window or when not initialised.
    bool add_tab(QWidget* window);
    bool delete_tab(QWidget* window);
    // The state last set for the window (true when never set).
    static bool has_tab(const QWidget* window);
};

// The widget with the keyboard focus, else the active window, else null.
// Only this process's windows can be known.
QWidget* foreground_focus_window();

// Puts a picture of `window` at its size (times the device pixel ratio) on
// the clipboard. A null window, or one that cannot be drawn, empties the
// clipboard.
void copy_window_snapshot(QWidget* window);

// The first visible top-level widget without a parent when `pid` is this
// process, looked for during at most `time_limit_ms`; pending events are
// processed between candidates. Null for any other process.
QWidget* find_process_window(qint64 pid, int time_limit_ms);

// The classic message-box style codes: buttons in the low four bits, the
// icon in 0xF0. The values are the stored and passed ones.
enum class BoxButtons : int {
    ok = 0,
    ok_cancel = 1,
    abort_retry_ignore = 2,
    yes_no_cancel = 3,
    yes_no = 4,
    retry_cancel = 5,
    cancel_try_continue = 6,
};
enum class BoxIcon : int {
    none = 0,
    error = 0x10,
    question = 0x20,
    warning = 0x30,
    information = 0x40,
};
constexpr int kBoxButtonsMask = 0x0F;
constexpr int kBoxIconMask = 0xF0;

constexpr int box_style(BoxButtons buttons, BoxIcon icon = BoxIcon::none) {
    return static_cast<int>(buttons) | static_cast<int>(icon);
}
constexpr BoxButtons box_buttons(int style) {
    return static_cast<BoxButtons>(style & kBoxButtonsMask);
}
constexpr BoxIcon box_icon(int style) {
    return static_cast<BoxIcon>(style & kBoxIconMask);
}

// A modal message box that closes itself after `timeout_ms` (a negative
// time-out waits for the user). `style` is a box_style code; unknown button
// codes give one OK button and unknown icon codes no icon. A null owner
// means this process's first window. Returns when the box is closed.
void timed_message_box(const QString& text, const QString& caption = QStringLiteral("友情提醒"),
                       int style = box_style(BoxButtons::ok), int timeout_ms = 5000,
                       QWidget* owner = nullptr);

// The Windows version code the notification-area clean-up keys on; 0 here.
int windows_version_code();

// Removes icons of ended programs from the shell's notification area at exit.
void clean_notification_area();

// Whether the desktop shows tray icons, so hiding to the tray is safe.
bool has_notification_area();

// True when a compositing manager runs, so translucent pixels and window
// opacity show what lies behind a window. Without one (X11 with no
// _NET_WM_CM_S<screen> owner) they show black. True where the window system
// always composes.
bool compositing_active();

// False where the compositor places every window itself and keeps no band
// above the others (native Wayland): docking and topmost cannot work there.
bool desktop_places_windows();

// Keeps the top-level `window` cut to its rounded panel (corner `radius`,
// `inset` pixels inside its edges) while no compositing manager runs, so the
// corners show the desktop instead of black squares; with one, the window is
// left unshaped. Looked at again at every show and resize.
void keep_rounded_shape(QWidget* window, int radius, int inset = 0);

// Lets the frameless top-level `window` be dragged by its background (a left
// press no child takes): the window manager moves it where it can, the
// window follows the pointer itself where it cannot.
void keep_dragged_by_background(QWidget* window);

// Moves the top-level `window` beside `anchor` on the screen that holds the
// anchor: to its right where there is room, else to its left, else over it;
// wholly on that screen's work area either way.
void place_beside(QWidget* window, const QWidget* anchor);

// Tells when the pointer moves anywhere on the screen, so a timer that only
// cares about the pointer can rest while it stands still. Where the desktop
// cannot report that, the watch is simply not active.
class PointerMotionWatch : public QObject {
    Q_OBJECT

  public:
    explicit PointerMotionWatch(QObject* parent = nullptr);
    ~PointerMotionWatch() override;

    // True when motion is reported.
    bool active() const;

  signals:
    void pointer_moved();

  private:
    struct Native;
    std::unique_ptr<Native> native_;
};

}  // namespace velmora
