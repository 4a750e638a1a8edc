#include "windows/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "alerts/alert_watcher_qt.h"
#include "alerts/desktop_notifier_qt.h"
#include "app/app_settings.h"
#include "app/feature_settings.h"
#include "app/settings_file.h"
#include "data/program_text.h"
#include "history/history_writer.h"
#include "hotlist/fill_runner_qt.h"
#include "hotlist/hot_list_view_qt.h"
#include "hotlist/hot_sources.h"
#include "hotlist/item_actions.h"
#include "net/http_transport.h"
#include "platform/desktop_qt.h"
#include "platform/phase_timer.h"
#include "platform/shell_open.h"
#include "platform/worker_threads.h"
#include "ui/menu_look.h"
#include "ui/skin_image_button.h"
#include "ui/skin_label.h"
#include "ui/skin_list.h"
#include "ui/skin_picture.h"
#include "ui/skin_pictures.h"
#include "ui/skin_style.h"
#include "ui/skin_tab_button.h"
#include "ui/skin_window_host.h"
#include "ui/text_bridge.h"
#include "ui/tip_box.h"
#include "windows/age_text.h"
#include "windows/dock_rules.h"
#include "windows/main_window_layout.h"
#include "windows/settings_window.h"
#include "windows/trend_window.h"
#include "workbook/list_save.h"

namespace velmora {
namespace {

constexpr std::uint32_t kTabText = 0xFF6D7794;
constexpr std::uint32_t kTabTextActive = 0xFFFFFFFF;
// Pixels the pointer travels with the button held before a press is a move.
constexpr int kMoveThreshold = 4;
// The title's design width; a narrower window ends it at the title buttons.
constexpr int kTitleWidth = 201;
// How often a docking timer resting near an edge looks at the pointer itself.
constexpr int kRestingPointerPollMs = 100;
// Small enough for a corner of the screen; any smaller and the tabs, the
// title buttons and the labels under the list run into each other.
constexpr QSize kMinimumSize(280, 240);

QString gbk(const std::string& text) {
    return ui::qstring_from_text(text);
}

// Hovering a row of this source shows its detail column in a tip.
bool shows_row_tips(HotSource source) {
    const HotSourceRules* rules = hot_source_rules(source);
    return rules && rules->row_tips;
}

}  // namespace

MainWindow::MainWindow(AppState& state, TaskbarHelper& taskbar, MainWindowOptions options)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      state_(state),
      taskbar_(taskbar),
      options_(std::move(options)) {
    setObjectName(QStringLiteral("Velmora"));
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(state_.software_name.empty() ? QStringLiteral("Velmora")
                                                : gbk(state_.software_name));
    setWindowIcon(ui::program_icon());
    setMinimumSize(kMinimumSize);
    move(50, 50);
    resize(308, 542);

    build_controls();
    mark_phase("controls");
    keep_rounded_shape(this, skin_->corner_radius());
    pointer_watch_ = new PointerMotionWatch(this);
    hot_list_ = std::make_unique<SkinListHotListView>(*list_, state_);
    fills_ = std::make_unique<FillRunner>(*hot_list_, state_, options_.endpoints, this);
    if (!options_.history_file.empty()) {
        // The writer opens the file on its own thread; this thread only
        // hands it the rows of each fill.
        history_ = std::make_unique<HistoryWriter>(options_.history_file, options_.history_days);
        fills_->set_fill_observer([this](HotSource source, const SourceFill& fill) {
            if (should_record_fill(fill))
                history_->record(fill_record_of(source, fill, history_now()));
        });
    }
    connect_controls();
    run_creation_handler();
    restore_position();
    mark_phase("creation-handler");
    layout_main_window();
    // The first fill is on its way; its rows arrive through the event loop.
    if (!options_.features_file.empty() && load_feature_settings(options_.features_file).alerts)
        set_alerts_enabled(true);
}

MainWindow::~MainWindow() {
    row_lookups_cancel_->store(true);
    // The watcher refers to the notifier.
    alert_watcher_.reset();
    ui::close_tip();
}

void MainWindow::build_controls() {
    skin_ = new ui::SkinWindowHost(this);
    skin_->setObjectName(QStringLiteral("窗口EX1"));

    title_ = new ui::SkinLabel(QStringLiteral("Velmora"), this);
    title_->setObjectName(QStringLiteral("标签EX2"));
    title_->setGeometry(15, 19, kTitleWidth, 21);
    QFont title_font = ui::skin_font(11);
    title_font.setBold(true);
    title_->setFont(title_font);
    title_->set_text_color(ui::skin::kText);
    title_->set_clickable(false);  // the window is dragged by its title too

    auto title_button = [this](const char* name, ui::TitleButton picture, int left) {
        auto* button = new ui::SkinImageButton(this);
        button->setObjectName(QString::fromUtf8(name));
        button->set_icon(ui::title_button_icon(picture));
        button->set_clickable(true);
        button->setGeometry(left, 20, 16, 16);
        return button;
    };
    settings_button_ = title_button("按钮EX_设置", ui::TitleButton::settings, 217);
    minimise_button_ = title_button("按钮EX_最小化", ui::TitleButton::minimise, 245);
    close_button_ = title_button("按钮EX_关闭", ui::TitleButton::close, 273);

    // One tab per source, in the table's order; a new source needs its place.
    constexpr int tab_lefts[] = {12, 84, 156, 228};
    constexpr int tab_widths[] = {66, 66, 66, 68};
    static_assert(std::size(tab_lefts) == kHotSourceCount &&
                  std::size(tab_widths) == kHotSourceCount);
    for (size_t i = 0; i < kHotSourceCount; ++i) {
        const HotSourceRules& rules = hot_source_table()[i];
        auto* tab = new ui::SkinTabButton(
            QString::fromUtf8(rules.tab_text.data(), static_cast<qsizetype>(rules.tab_text.size())),
            this);
        tab->setObjectName(QString::fromUtf8(rules.tab_design_name.data(),
                                             static_cast<qsizetype>(rules.tab_design_name.size())));
        tab->setGeometry(tab_lefts[i], 60, tab_widths[i], 32);
        tab->set_text_color(kTabText);
        tab->set_clickable(true);
        tabs_[i] = tab;
    }

    // The empty list behind the hot list only takes the opacity and the
    // layout; it is created first so it stays underneath.
    list_behind_ = new ui::SkinList(this);
    list_behind_->setObjectName(QStringLiteral("超级列表框EX_热点列表1"));
    list_behind_->setGeometry(kHotListLeft, kHotListTop, 284, 424);
    list_ = new ui::SkinList(this);
    list_->setObjectName(QStringLiteral("超级列表框EX_热点列表"));
    list_->setGeometry(kHotListLeft, kHotListTop, 284, 424);
    // The list behind carries the tint and the opacity; the labels under the
    // list lie over its last 24 pixels, so no row is drawn there.
    list_->set_background_color(0);
    list_->set_bottom_margin(28);

    view_all_label_ = new ui::SkinLabel(QStringLiteral("查看全部"), this);
    view_all_label_->setObjectName(QStringLiteral("标签EX1"));
    view_all_label_->setGeometry(21, 498, 69, 16);
    view_all_label_->set_text_color(ui::skin::kTextMuted);
    view_all_label_->set_clickable(true);
    view_all_label_->setCursor(Qt::PointingHandCursor);

    age_label_ = new ui::SkinLabel(QStringLiteral("更新时间"), this);
    age_label_->setObjectName(QStringLiteral("标签_刷新时间"));
    age_label_->setGeometry(126, 498, 162, 16);
    age_label_->set_text_color(ui::skin::kTextMuted);
    age_label_->set_alignment(Qt::AlignRight | Qt::AlignVCenter);

    corner_ = new ui::SkinPicture(this);
    corner_->setObjectName(QStringLiteral("图片框EX1"));
    corner_->set_icon(ui::corner_grip_icon());
    corner_->setGeometry(289, 523, 14, 14);
    corner_->setCursor(Qt::SizeFDiagCursor);
    corner_->installEventFilter(this);

    refresh_timer_.setObjectName(QStringLiteral("时钟_自动更新"));
    age_timer_.setObjectName(QStringLiteral("时钟_间隔"));
    save_timer_.setObjectName(QStringLiteral("时钟_自动保存"));
    dock_timer_.setObjectName(QStringLiteral("时钟_靠边"));
    dock_pointer_poll_.setSingleShot(true);
}

void MainWindow::connect_controls() {
    for (size_t i = 0; i < kHotSourceCount; ++i) {
        ui::SkinTabButton* tab = tabs_[i];
        const HotSource source = kHotSources[i];
        connect(tab, &ui::SkinControl::clicked, this, [this, source] { select_source(source); });
        // Hover brightens an inactive tab's text; the active tab is disabled
        // and keeps its look.
        connect(tab, &ui::SkinControl::pointer_entered, this, [tab] {
            if (tab->isEnabled() && tab->text_color() == kTabText)
                tab->set_text_color(kTabTextActive);
        });
        connect(tab, &ui::SkinControl::pointer_left, this, [tab] {
            if (tab->isEnabled() && tab->text_color() == kTabTextActive)
                tab->set_text_color(kTabText);
        });
    }

    const std::pair<ui::SkinImageButton*, const char*> tips[] = {
        {settings_button_, "设置"}, {minimise_button_, "最小化"}, {close_button_, "关闭"}};
    for (const auto& [button, tip] : tips) {
        const QString text = QString::fromUtf8(tip);
        connect(button, &ui::SkinControl::pointer_entered, this, [this, text] { show_tip(text); });
        connect(button, &ui::SkinControl::pointer_left, this, [] { ui::close_tip(); });
    }
    connect(settings_button_, &ui::SkinControl::clicked, this, &MainWindow::open_settings_window);
    connect(minimise_button_, &ui::SkinControl::clicked, this, &MainWindow::minimise_to_tray);
    connect(close_button_, &ui::SkinControl::clicked, this, &QWidget::close);

    connect(list_, &ui::SkinList::row_entered, this, &MainWindow::on_row_entered);
    connect(list_, &ui::SkinList::row_left, this, &MainWindow::on_row_left);
    connect(list_, &ui::SkinList::row_activated, this, &MainWindow::on_row_activated);
    connect(list_, &ui::SkinList::row_menu_requested, this, &MainWindow::on_row_menu);
    connect(list_, &ui::SkinList::focus_notified, this, [this](ui::SkinList::Focus change) {
        if (change == ui::SkinList::Focus::gained) list_->set_focus();
    });

    connect(view_all_label_, &ui::SkinControl::clicked, this,
            [this] { open_full_list(state_.current_source, options_.endpoints); });
    connect(view_all_label_, &ui::SkinControl::pointer_entered, this,
            [this] { show_tip(QStringLiteral("查看全部")); });
    connect(view_all_label_, &ui::SkinControl::pointer_left, this, [] { ui::close_tip(); });

    auto* refresh_key = new QShortcut(QKeySequence(Qt::Key_F5), this);
    refresh_key->setObjectName(QStringLiteral("快捷键_刷新"));
    connect(refresh_key, &QShortcut::activated, this, &MainWindow::refresh_now);

    connect(&refresh_timer_, &QTimer::timeout, this,
            [this] { fills_->start_fill(state_.current_source); });
    connect(&age_timer_, &QTimer::timeout, this, &MainWindow::update_age_label);
    // A fresh list says so at once, not at the next tick.
    connect(fills_.get(), &FillRunner::fill_finished, this, &MainWindow::update_age_label);
    connect(&dock_timer_, &QTimer::timeout, this, &MainWindow::dock_tick);
    connect(&dock_pointer_poll_, &QTimer::timeout, this, &MainWindow::wake_dock_timer);
    connect(&save_timer_, &QTimer::timeout, this, &MainWindow::save_tick);
    connect(pointer_watch_, &PointerMotionWatch::pointer_moved, this, &MainWindow::wake_dock_timer);
}

void MainWindow::run_creation_handler() {
    state_.show_in_taskbar = true;
    state_.always_on_top = false;

    tray_ = new QSystemTrayIcon(ui::program_icon(), this);
    tray_->setToolTip(QStringLiteral("Velmora"));
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason why) {
                if (why == QSystemTrayIcon::Trigger) restore_from_tray();
            });
    build_tray_menu();
    if (has_notification_area()) tray_->show();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        connect(screen, &QScreen::geometryChanged, this, &MainWindow::wake_dock_timer);

    reset_settings_fields(state_);
    hot_list_->build_columns();
    age_timer_.start(1000);

    const SettingsFileContent file = read_settings_file(options_.settings_file);
    if (file.state == SettingsFileState::invalid) {
        // A file that cannot be read back is set aside, so the next exit writes
        // a fresh one and the user's old file is not lost; the window keeps
        // its design state.
        set_aside_settings_file(options_.settings_file);
        make_weibo_current_on_first_start();
        return;
    }
    if (file.state == SettingsFileState::missing) {
        make_weibo_current_on_first_start();
    } else {
        apply_settings_record(state_, file.record);
        const int refresh = refresh_period_ms(state_.auto_refresh_seconds);
        if (refresh > 0)
            refresh_timer_.start(refresh);
        else
            refresh_timer_.stop();
        apply_opacity(state_.window_alpha);
        const HotSource source = source_of_number(file.record.current_source);
        if (source != HotSource::none) select_source(source);
        set_topmost(this, state_.always_on_top);
    }
    restore_dock_timer();
    const int save = save_period_ms(state_.auto_save, state_.auto_save_minutes);
    if (save > 0)
        save_timer_.start(save);
    else
        save_timer_.stop();
    if (state_.show_in_taskbar)
        taskbar_.add_tab(this);
    else
        taskbar_.delete_tab(this);
}

void MainWindow::build_tray_menu() {
    tray_menu_ = new QMenu(this);
    tray_menu_->setObjectName(QStringLiteral("菜单_托盘"));
    ui::apply_menu_look(*tray_menu_);
    auto add = [this](const char* name, const char* text, auto handler) {
        QAction* action = tray_menu_->addAction(QString::fromUtf8(text));
        action->setObjectName(QString::fromUtf8(name));
        connect(action, &QAction::triggered, this, handler);
    };
    add("菜单项_显示", "显示", [this] {
        restore_from_tray();
        raise();
        activateWindow();
    });
    add("菜单项_刷新", "刷新", [this] { refresh_now(); });
    add("菜单项_设置", "设置", [this] {
        restore_from_tray();
        open_settings_window();
    });
    tray_quit_separator_ = tray_menu_->addSeparator();
    add("菜单项_退出", "退出", [this] { close(); });
    tray_->setContextMenu(tray_menu_);
}

void MainWindow::add_tray_action(QAction* action) {
    if (!action) return;
    if (!action->parent()) action->setParent(tray_menu_);
    tray_menu_->insertAction(tray_quit_separator_, action);
}

void MainWindow::refresh_now() {
    if (hot_source_rules(state_.current_source)) fills_->start_fill(state_.current_source);
}

void MainWindow::restore_position() {
    if (options_.features_file.empty()) return;
    const std::optional<WindowPosition> stored = load_window_position(options_.features_file);
    if (!stored) return;
    const QRect wanted(QPoint(stored->x, stored->y), size());
    // The screen holding most of the window; none when that screen is gone.
    const QScreen* home = nullptr;
    long long home_area = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect common = wanted & screen->geometry();
        const long long area = static_cast<long long>(common.width()) * common.height();
        if (area > home_area) {
            home = screen;
            home_area = area;
        }
    }
    if (!home) return;
    // Wholly on that screen, so its title strip can be taken; a docked
    // window keeps its place at the top or bottom edge.
    const QRect room = home->availableGeometry();
    auto fit = [](int at, int start, int room_length, int length) {
        return std::max(start, std::min(at, start + room_length - length));
    };
    const int x = fit(wanted.x(), room.x(), room.width(), wanted.width());
    const int y = state_.dock_at_edge ? wanted.y()
                                      : fit(wanted.y(), room.y(), room.height(), wanted.height());
    move(x, y);
}

void MainWindow::make_weibo_current_on_first_start() {
    // Only the Weibo tab changes; the others keep their design state.
    tabs_[0]->setEnabled(false);
    tabs_[0]->set_text_color(kTabTextActive);
    state_.current_source = HotSource::weibo;
    fills_->start_fill(HotSource::weibo);
}

void MainWindow::apply_opacity(int alpha) {
    // Without a compositor a translucent skin only darkens toward black.
    if (!compositing_active()) alpha = 255;
    skin_->set_opacity(alpha);
    for (ui::SkinTabButton* tab : tabs_) tab->set_opacity(alpha);
    list_behind_->set_opacity(alpha);
}

void MainWindow::set_alerts_enabled(bool on) {
    if (!alert_watcher_) {
        if (!on) return;
        notifier_ = std::make_unique<DesktopNotifier>(options_.endpoints);
        notifier_->set_tray(tray_);
        alert_watcher_ = std::make_unique<AlertWatcher>(state_, options_.endpoints, *notifier_);
        // The shown list's own fill counts for its source: it is not fetched twice.
        connect(fills_.get(), &FillRunner::fill_arrived, alert_watcher_.get(),
                [this](int source, const SourceFill& fill) {
                    alert_watcher_->take_shown_fill(source_of_number(source), fill);
                });
    }
    alert_watcher_->set_enabled(on);
}

void MainWindow::select_source(HotSource source) {
    for (size_t i = 0; i < kHotSourceCount; ++i) {
        tabs_[i]->setEnabled(kHotSources[i] != source);
        tabs_[i]->set_text_color(kHotSources[i] == source ? kTabTextActive : kTabText);
    }
    state_.current_source = source;
    fills_->start_fill(source);
}

void MainWindow::show_tip(const QString& text) {
    ui::pop_up_tip(text, 0xFF2C2C2C, 0xFFFFFFFF, ui::skin_font(9), 0, 255, 3000);
}

void MainWindow::minimise_to_tray() {
    // Without a notification area a hidden window could not be brought back.
    if (tray_->isVisible())
        hide();
    else
        showMinimized();
    ui::close_tip();
    set_topmost(this, false);
    dock_timer_.stop();
    dock_resting_ = false;
    leave_dock_strip();
}

void MainWindow::restore_from_tray() {
    if (isHidden() || isMinimized()) {
        showNormal();
        restore_dock_timer();
    }
    if (state_.always_on_top) {
        set_topmost(this, true);
    } else if (!is_topmost(this)) {
        // On and at once off the topmost band: above ordinary windows, not
        // topmost. A raise does exactly that.
        raise();
        activateWindow();
    }
}

void MainWindow::open_settings_window() {
    if (settings_window_) {
        settings_window_->raise();
        settings_window_->activateWindow();
    } else {
        auto* window = new SettingsWindow(*this);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        settings_window_ = window;
    }
    set_topmost(this, false);
}

TrendWindow* MainWindow::trend_window() const {
    return trend_window_;
}

void MainWindow::open_trend_window(const std::string& title) {
    if (!trend_window_) {
        TrendWindowOptions options;
        options.history_file = options_.history_file;
        auto* window = new TrendWindow(options, this);
        window->setAttribute(Qt::WA_DeleteOnClose);
        place_beside(window, this);
        taskbar_.delete_tab(window);
        trend_window_ = window;
    }
    if (!title.empty()) trend_window_->show_topic(title);
    trend_window_->show();
    trend_window_->raise();
    trend_window_->activateWindow();
}

void MainWindow::layout_main_window() {
    const MainWindowLayout layout = main_window_layout(width(), height());
    auto size = [](int value) { return std::max(0, value); };
    corner_->move(layout.corner_picture_left, layout.corner_picture_top);
    for (ui::SkinList* list : {list_, list_behind_})
        list->resize(size(layout.list_width), size(layout.list_height));
    view_all_label_->move(view_all_label_->x(), layout.view_all_label_top);
    age_label_->move(layout.age_label_left, layout.age_label_top);
    close_button_->move(layout.close_button_left, close_button_->y());
    minimise_button_->move(layout.minimise_button_left, minimise_button_->y());
    settings_button_->move(layout.settings_button_left, settings_button_->y());
    list_->set_column_width(1, size(layout.content_column_width));
    for (ui::SkinTabButton* tab : tabs_) tab->resize(size(layout.tab_width), tab->height());
    tabs_[1]->move(layout.baidu_tab_left, tabs_[1]->y());
    tabs_[2]->move(layout.toutiao_tab_left, tabs_[2]->y());
    tabs_[3]->move(layout.douyin_tab_left, tabs_[3]->y());
    view_all_label_->setVisible(layout.labels_visible);
    age_label_->setVisible(layout.labels_visible);
    // The title ends where the title buttons begin.
    title_->resize(size(std::min(kTitleWidth, settings_button_->x() - title_->x())),
                   title_->height());
}

void MainWindow::dock_tick() {
    // Where the compositor places windows, moving this one does nothing.
    if (!desktop_places_windows()) {
        dock_timer_.stop();
        return;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const int screen_height = screen->geometry().height();
    const int top = dock_top_.value_or(y());
    const int height = docked_size().height();
    // Asking the window system for the cursor is the costly part of a tick;
    // a window clear of both edges does not need it.
    const QPoint cursor = dock_needs_cursor(top, height, screen_height) ? QCursor::pos() : QPoint();
    const DockDecision decision =
        velmora::dock_tick({x(), top, width(), height, screen_height, cursor.x(), cursor.y()});
    // Only changes reach the window system: 100 ticks a second of repeated
    // writes would cost real work for nothing.
    bool changed = false;
    // Always-on-top chosen by the user holds while docking: the tick only
    // adds the band for a window hidden at the bottom.
    const bool topmost = decision.topmost || state_.always_on_top;
    if (topmost != is_topmost(this)) {
        set_topmost(this, topmost);
        changed = true;
    }
    if (decision.lift && !raised_since_move_) {
        raise();
        raised_since_move_ = true;
        changed = true;
    }
    if (decision.top != top) {
        if (decision.top < 0 || decision.top + height > screen_height)
            dock_top_ = decision.top;
        else
            dock_top_.reset();
        // Out of its strip the window takes its whole size where it moves.
        if (dock_strip_full_size_ && !dock_top_)
            leave_dock_strip(QPoint(x(), decision.top));
        else
            move(x(), decision.top);
        update_dock_strip();
        raised_since_move_ = false;
        changed = true;
    }
    // A tick that changed nothing decides the same again until the window
    // moves, the screen changes, someone sets the topmost state or (near an
    // edge) the pointer moves: the timer rests until one of them wakes it
    // instead of waking the process 100 times a second for nothing. Without
    // word of pointer motion a window at an edge keeps ticking.
    const bool pointer_matters = dock_needs_cursor(top, height, screen_height);
    if (!changed && (!pointer_matters || pointer_watch_->active())) {
        dock_timer_.stop();
        dock_resting_ = true;
        // A pointer warped by a program reports no raw motion; ten looks a
        // second still bring a docked window back when it is touched.
        if (pointer_matters) dock_pointer_poll_.start(kRestingPointerPollMs);
    }
}

void MainWindow::wake_dock_timer() {
    if (dock_resting_ && !dock_timer_.isActive() && state_.dock_at_edge && isVisible())
        dock_timer_.start(dock_period_ms(true));
    dock_resting_ = false;
}

void MainWindow::update_dock_strip() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!dock_top_ || !screen) return leave_dock_strip();
    // What would show were the window where docking put it, and what shows.
    const QRect wanted = QRect(QPoint(x(), *dock_top_), docked_size()) & screen->geometry();
    const QRect showing = geometry() & screen->geometry();
    if (wanted == showing || wanted.isEmpty()) return;
    // The manager keeps part of the window on screen. A shape cut to the
    // strip is not enough: some X servers go on painting the cut-off part
    // black. A window of the strip's own size on screen is left where it is.
    if (!dock_strip_full_size_) {
        dock_strip_full_size_ = size();
        keep_rounded_shape(this, 0);
        setMinimumSize(1, 1);
    }
    setGeometry(wanted);
}

void MainWindow::leave_dock_strip(std::optional<QPoint> top_left) {
    dock_top_.reset();
    if (!dock_strip_full_size_) return;
    const QSize full = *dock_strip_full_size_;
    dock_strip_full_size_.reset();
    // The whole geometry first: a minimum size raised first would resize the
    // strip where it is, a request of its own the window manager answers too.
    setGeometry(QRect(top_left.value_or(pos()), full));
    setMinimumSize(kMinimumSize);
    keep_rounded_shape(this, skin_->corner_radius());
}

bool MainWindow::docking_active() const {
    return dock_timer_.isActive() || (dock_resting_ && state_.dock_at_edge);
}

void MainWindow::save_tick() {
    const HotSource source = state_.current_source;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::filesystem::path file = auto_save_path(state_.save_folder, source, local);
    if (file.empty()) return;  // no source or no folder chosen
    // The rows are taken in one go here, so a refresh cannot mix two lists;
    // the file is written off the UI thread. A failed tick stays quiet, but
    // the user hears once when saving starts failing and once when it works
    // again: a silent auto-save that never writes would look switched on.
    QPointer<MainWindow> window(this);
    const std::string folder = state_.save_folder;
    run_on_worker([file, rows = list_snapshot(*hot_list_), window, folder] {
        const bool saved = save_list_to_workbook(file, rows);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [window, folder, saved] {
                if (window) window->take_save_result(folder, saved);
            },
            Qt::QueuedConnection);
    });
}

void MainWindow::take_save_result(const std::string& folder, bool saved) {
    if (saved == !save_failing_) return;
    save_failing_ = !saved;
    const QString shown = gbk(folder);
    const QString text =
        saved ? QStringLiteral("自动保存已恢复，列表保存到：%1").arg(shown)
              : QStringLiteral("自动保存失败：无法写入“%1”，请检查目录是否存在、可写且磁盘未满")
                    .arg(shown);
    if (!saved)
        std::fprintf(stderr, "velmora: auto-save cannot write to %s\n",
                     utf8_from_gbk(folder).c_str());
    show_notice(text);
}

void MainWindow::show_notice(const QString& text) {
    emit notice_shown(text);
    // The tray's balloon where the desktop shows one, else a tip that stays
    // a while: the window may be hidden in the tray or not looked at.
    if (tray_->isVisible() && QSystemTrayIcon::supportsMessages()) {
        tray_->showMessage(QStringLiteral("Velmora"), text, QSystemTrayIcon::Warning, 10000);
        return;
    }
    ui::pop_up_tip(text, 0xFF2C2C2C, 0xFFFFFFFF, ui::skin_font(9), 300, 255, 10000);
}

void MainWindow::restore_dock_timer() {
    dock_resting_ = false;
    const int period = dock_period_ms(state_.dock_at_edge);
    if (period > 0)
        dock_timer_.start(period);
    else
        dock_timer_.stop();
}

void MainWindow::update_age_label() {
    // Before the first fill there is no age to tell; counting from the zero
    // date would show some 46000 days.
    if (!state_.last_refresh) return;
    age_label_->set_text(
        gbk(age_label_text(std::chrono::system_clock::now(), state_.last_refresh)));
}

void MainWindow::on_row_entered(int row) {
    list_->setCursor(Qt::PointingHandCursor);
    // Over the strip of a docked window the pointer is to bring the window
    // back, not to pause docking for a tip.
    if (!shows_row_tips(state_.current_source) || dock_top_) return;
    dock_timer_.stop();
    dock_resting_ = false;
    ui::pop_up_tip(gbk(hot_list_->cell_text(row, 3)), 0xFFFFFFFF, 0xFF4C4C4C, ui::skin_font(12),
                   300, 255, 5000, 0x574C4C4C);
}

void MainWindow::on_row_left(int) {
    list_->setCursor(Qt::ArrowCursor);
    if (!shows_row_tips(state_.current_source)) return;
    ui::close_tip();
    restore_dock_timer();
}

void MainWindow::on_row_activated(int row) {
    const HotSourceRules* rules = hot_source_rules(state_.current_source);
    if (!rules || !rules->row_address_waits) {
        open_item(state_, *hot_list_, row, options_.endpoints);
        return;
    }
    // The address is found by a request (Toutiao's search): off the UI
    // thread, from what the row holds now.
    const std::optional<RowKey> key = row_key(state_, *hot_list_, row);
    if (!key) return;
    run_on_worker(
        [rules, endpoints = options_.endpoints, key = *key, cancel = row_lookups_cancel_] {
            const TransportAbortScope abort(*cancel);
            const std::string address = rules->row_address(endpoints, key);
            if (!cancel->load()) open_with_default_handler(address);
        },
        row_lookups_cancel_);
}

void MainWindow::on_row_menu(int row, QPoint global_position) {
    // The title is taken now: a refill may change the row before a choice.
    const std::string title = hot_list_->cell_text(row, 1);
    if (title.empty()) return;
    ui::close_tip();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("菜单_热点"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    ui::apply_menu_look(*menu);
    QAction* trend = menu->addAction(QStringLiteral("趋势"));
    trend->setObjectName(QStringLiteral("菜单项_趋势"));
    connect(trend, &QAction::triggered, this, [this, title] { open_trend_window(title); });
    menu->popup(global_position);
}

HotListView& MainWindow::hot_list() {
    return *hot_list_;
}

void MainWindow::shut_down_main_window() {
    if (shut_down_) return;
    shut_down_ = true;
    ui::close_tip();
    tray_->hide();
    write_settings_file(options_.settings_file, settings_record_of(state_));
    // Where docking put it, also while it is shrunk to its strip.
    if (!options_.features_file.empty())
        save_window_position(options_.features_file, {x(), dock_top_.value_or(y())});
    clean_notification_area();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    shut_down_main_window();
    if (settings_window_) settings_window_->close();
    if (trend_window_) trend_window_->close();
    event->accept();
    emit closed();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The strip of a docked window shows the skin's edge, not a laid-out list.
    if (list_ && !dock_strip_full_size_) layout_main_window();
    wake_dock_timer();
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (dock_top_) {
        // A manager keeping the window on screen moves it from where docking
        // put it toward the screen, no further; any other move is a new place.
        const QScreen* screen = QGuiApplication::primaryScreen();
        const int screen_height = screen ? screen->geometry().height() : 0;
        const int height = docked_size().height();
        const bool clamped = *dock_top_ < 0 ? *dock_top_ <= y() && y() <= 0
                                            : screen_height - height <= y() && y() <= *dock_top_;
        if (clamped && x() == event->oldPos().x())
            update_dock_strip();
        else
            leave_dock_strip();
    }
    wake_dock_timer();
}

bool MainWindow::event(QEvent* event) {
    // set_topmost keeps its state in a property of the window.
    if (event->type() == QEvent::DynamicPropertyChange) wake_dock_timer();
    return QWidget::event(event);
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // The frameless window is dragged by its background. The window manager
    // takes the pointer for a system move, so the move waits until the
    // pointer has travelled: a click or double-click must stay ours.
    drag_ = Drag::pending;
    drag_origin_ = event->globalPosition().toPoint();
    drag_start_geometry_ = geometry();
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    const QPoint delta = event->globalPosition().toPoint() - drag_origin_;
    if (drag_ == Drag::pending) {
        if (!(event->buttons() & Qt::LeftButton)) {
            drag_ = Drag::none;
            return;
        }
        if (delta.manhattanLength() < kMoveThreshold) return;
        if (windowHandle() && windowHandle()->startSystemMove()) {
            drag_ = Drag::none;
            return;
        }
        drag_ = Drag::move;
    }
    if (drag_ == Drag::move) move(drag_start_geometry_.topLeft() + delta);
    if (drag_ == Drag::resize)
        resize(drag_start_geometry_.width() + delta.x(), drag_start_geometry_.height() + delta.y());
}

void MainWindow::mouseReleaseEvent(QMouseEvent*) {
    drag_ = Drag::none;
}

void MainWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) copy_window_snapshot(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != corner_) return QWidget::eventFilter(watched, event);
    // The corner picture is the resize grip.
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) break;
            if (windowHandle() && windowHandle()->startSystemResize(Qt::RightEdge | Qt::BottomEdge))
                return true;
            drag_ = Drag::resize;
            drag_origin_ = mouse->globalPosition().toPoint();
            drag_start_geometry_ = geometry();
            return true;
        }
        case QEvent::MouseMove:
            if (drag_ != Drag::resize) break;
            mouseMoveEvent(static_cast<QMouseEvent*>(event));
            return true;
        case QEvent::MouseButtonRelease:
            drag_ = Drag::none;
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace velmora
