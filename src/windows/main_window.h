// The program's one permanent window: the skinned 308 x 542 panel with the
// four source tabs, the hot list, the title buttons, the tray icon and the
// four timers.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/app_state.h"
#include "net/endpoints.h"
#include "platform/worker_threads.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace velmora {

class AlertWatcher;
class DesktopNotifier;
class FillRunner;
class HistoryWriter;
class PointerMotionWatch;
class SkinListHotListView;
class TaskbarHelper;
class TrendWindow;
class HotListView;

namespace ui {
class SkinImageButton;
class SkinLabel;
class SkinList;
class SkinPicture;
class SkinTabButton;
class SkinWindowHost;
}  // namespace ui

struct MainWindowOptions {
    std::filesystem::path settings_file;  // the enciphered settings line
    Endpoints endpoints;
    // The feature switches (features.ini); none: every feature off.
    std::filesystem::path features_file;
    // The list history; empty when it is switched off (nothing is opened).
    std::filesystem::path history_file;
    int history_days = 30;
};

class MainWindow : public QWidget {
    Q_OBJECT

  public:
    // Runs the creation handler: reads the settings file, applies it and
    // starts the fill of the saved source.
    MainWindow(AppState& state, TaskbarHelper& taskbar, MainWindowOptions options);
    ~MainWindow() override;

    // Makes `source` current: tab looks, current_source, then its fill.
    void select_source(HotSource source);
    void minimise_to_tray();
    void restore_from_tray();
    void open_settings_window();
    // Fills the current source again at once (F5, the tray menu's 刷新).
    void refresh_now();
    // The trend window with the chart of `title` (program text); an empty
    // title leaves the topic as it is (none in a new window).
    void open_trend_window(const std::string& title);
    void layout_main_window();
    // One tick of the docking timer.
    void dock_tick();
    // Docking is switched on for the shown window: the timer runs, or rests
    // while the window is clear of both edges.
    bool docking_active() const;
    // One tick of the save timer: the shown list to a new workbook.
    void save_tick();
    // What a save tick's worker found; the user is told when saving into
    // `folder` starts failing and when it works again.
    void take_save_result(const std::string& folder, bool saved);
    // Writes the settings file and leaves the tray; runs once, when the
    // window closes.
    void shut_down_main_window();

    // The window's opacity on the skin, the four tabs and the list behind.
    void apply_opacity(int alpha);
    // Keyword alerts on or off; the watcher and its notifier are made on the
    // first switch-on, so alerts that stay off cost nothing.
    void set_alerts_enabled(bool on);
    // Null until alerts were first switched on.
    AlertWatcher* alert_watcher() const { return alert_watcher_.get(); }
    DesktopNotifier* notifier() const { return notifier_.get(); }
    const MainWindowOptions& options() const { return options_; }

    HotListView& hot_list();
    TaskbarHelper& taskbar() { return taskbar_; }
    AppState& state() { return state_; }
    FillRunner& fills() { return *fills_; }
    QTimer& refresh_timer() { return refresh_timer_; }
    QTimer& age_timer() { return age_timer_; }
    QTimer& save_timer() { return save_timer_; }
    QTimer& dock_timer() { return dock_timer_; }
    QWidget* settings_window() const { return settings_window_; }
    TrendWindow* trend_window() const;
    QSystemTrayIcon* tray_icon() const { return tray_; }
    // The tray icon's menu: 显示, 刷新, 设置, then 退出 below a separator.
    QMenu* tray_menu() const { return tray_menu_; }
    // Adds an entry to the tray menu, below the others and above 退出.
    void add_tray_action(QAction* action);

  signals:
    // The window has closed and written its settings: the program ends.
    void closed();
    // A notice for the user (a tray balloon or a tip) was shown.
    void notice_shown(const QString& text);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build_controls();
    void connect_controls();
    void run_creation_handler();
    void make_weibo_current_on_first_start();
    void build_tray_menu();
    // The place of the last exit, on the screen that holds it; none stored,
    // or no screen there any more, keeps the first-start place.
    void restore_position();
    void show_tip(const QString& text);
    void show_notice(const QString& text);
    void on_row_entered(int row);
    void on_row_left(int row);
    void on_row_activated(int row);
    void on_row_menu(int row, QPoint global_position);
    void update_age_label();
    void restore_dock_timer();
    void wake_dock_timer();
    // Where the window manager kept the window elsewhere, the window shrinks
    // to the part docking put on screen; leave_dock_strip gives back its size.
    void update_dock_strip();
    void leave_dock_strip(std::optional<QPoint> top_left = std::nullopt);
    // The window's size as docking and the layout know it, also while it is
    // shrunk to the strip.
    QSize docked_size() const { return dock_strip_full_size_.value_or(size()); }

    AppState& state_;
    TaskbarHelper& taskbar_;
    MainWindowOptions options_;

    ui::SkinWindowHost* skin_ = nullptr;
    ui::SkinLabel* title_ = nullptr;
    ui::SkinImageButton* settings_button_ = nullptr;
    ui::SkinImageButton* minimise_button_ = nullptr;
    ui::SkinImageButton* close_button_ = nullptr;
    std::array<ui::SkinTabButton*, kHotSourceCount> tabs_{};
    ui::SkinList* list_ = nullptr;
    ui::SkinList* list_behind_ = nullptr;
    ui::SkinLabel* view_all_label_ = nullptr;
    ui::SkinLabel* age_label_ = nullptr;
    ui::SkinPicture* corner_ = nullptr;

    // Children of the window, so they are found by their design names.
    QTimer refresh_timer_{this};
    QTimer age_timer_{this};
    QTimer save_timer_{this};
    QTimer dock_timer_{this};
    // While the docking timer rests near an edge: a slow look at the pointer
    // for moves that report no device motion (a warp, as xdotool does it).
    QTimer dock_pointer_poll_;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* tray_menu_ = nullptr;
    QAction* tray_quit_separator_ = nullptr;
    PointerMotionWatch* pointer_watch_ = nullptr;
    QPointer<QWidget> settings_window_;
    QPointer<TrendWindow> trend_window_;

    std::unique_ptr<SkinListHotListView> hot_list_;
    // Before the fills, which hand it their rows.
    std::unique_ptr<HistoryWriter> history_;
    std::unique_ptr<FillRunner> fills_;
    std::unique_ptr<DesktopNotifier> notifier_;
    std::unique_ptr<AlertWatcher> alert_watcher_;
    // Set when the window goes: the Toutiao row lookups still waiting stop.
    CancelFlag row_lookups_cancel_ = make_cancel_flag();

    bool shut_down_ = false;
    // The last save tick failed (the user has been told).
    bool save_failing_ = false;
    bool raised_since_move_ = false;
    bool dock_resting_ = false;
    // The top docking last moved the window to, while that leaves part of it
    // off screen: window managers that keep windows on screen put it
    // elsewhere, and the docking rules go on from where they placed it.
    std::optional<int> dock_top_;
    // The whole size while the window is shrunk to its docked strip.
    std::optional<QSize> dock_strip_full_size_;
    // A press on the background becomes a move only once the pointer has
    // travelled (so double-clicks reach the window); moving and resizing are
    // done by hand where the window system cannot do them.
    enum class Drag { none, pending, move, resize } drag_ = Drag::none;
    QPoint drag_origin_;
    QRect drag_start_geometry_;
};

}  // namespace velmora
