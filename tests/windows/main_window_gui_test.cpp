// The main window on the offscreen platform, its controls found by their
// design names, its lists filled from the sample-source server.
#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <fstream>
#include <memory>
#include <mutex>

#include "app/app_settings.h"
#include "app/feature_settings.h"
#include "app/settings_cipher.h"
#include "app/settings_file.h"
#include "data/program_text.h"
#include "hotlist/fill_runner_qt.h"
#include "platform/desktop_qt.h"
#include "platform/file_io.h"
#include "platform/shell_open.h"
#include "platform/worker_threads.h"
#include "support/sample_server_suite.h"
#include "support/temp_folder.h"
#include "ui/skin_label.h"
#include "ui/skin_list.h"
#include "ui/skin_tab_button.h"
#include "ui/skin_window_host.h"
#include "ui/text_bridge.h"
#include "ui/tip_box.h"
#include "windows/main_window.h"

namespace velmora {
namespace {

constexpr int kGenerousWaitMs = 60000;  // only so a broken build cannot hang
constexpr std::uint32_t kInactive = 0xFF6D7794;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
const char* const kTabs[] = {"超级按钮EX_微博", "超级按钮EX_百度", "超级按钮EX_头条",
                             "超级按钮EX_抖音"};

class MainWindowTest : public WithTempFolder<SampleServerSuite> {
  protected:
    void SetUp() override {
        settings_file_ = folder_ / "config" / "newqz.ini";
        // Toutiao rows are opened from a worker thread.
        set_address_opener([this](const std::string& address) {
            std::lock_guard lock(opened_mutex_);
            opened_.push_back(address);
        });
        for (const char* route : {"/2/guest/page", "/board", "/api/suggest_words/",
                                  "/aweme/v1/creator/data/billboard/", "/search/"}) {
            server_->set_reply_delay(route, 0);
        }
        server_->set_reply("/2/guest/page", read_fixture("weibo_hot.json"));
        server_->set_reply("/board", read_fixture("baidu_board.html"));
        server_->set_reply("/search/", read_fixture("toutiao_search.html"));
    }
    void TearDown() override {
        window_.reset();
        ui::close_tip();
        ASSERT_TRUE(wait_for_workers(kGenerousWaitMs));
        QCoreApplication::processEvents();
        set_address_opener({});
    }

    void write_settings_line(const std::string& line) {
        std::filesystem::create_directories(settings_file_.parent_path());
        std::ofstream(settings_file_, std::ios::binary) << SettingsCipher::encipher(line);
    }
    // Opens the window and waits for the fill its creation handler started.
    void open_window(bool wait_for_fill = true) {
        MainWindowOptions options;
        options.settings_file = settings_file_;
        options.endpoints = server_->endpoints();
        window_ = std::make_unique<MainWindow>(state_, taskbar_, options);
        window_->show();
        if (wait_for_fill) wait_for_list();
    }
    void wait_for_list() {
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return !window_->fills().fill_waiting(); }, kGenerousWaitMs));
    }
    template <typename T>
    T* control(const char* name) {
        T* found = window_->findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    ui::SkinTabButton* tab(HotSource source) {
        return control<ui::SkinTabButton>(kTabs[source_number(source) - 1]);
    }
    ui::SkinList* list() { return control<ui::SkinList>("超级列表框EX_热点列表"); }
    QTimer* timer(const char* name) { return control<QTimer>(name); }
    void expect_active_tab(HotSource source) {
        for (HotSource s : kHotSources) {
            EXPECT_EQ(tab(s)->isEnabled(), s != source) << source_number(s);
            EXPECT_EQ(tab(s)->text_color(), s == source ? kWhite : kInactive) << source_number(s);
        }
    }

    std::filesystem::path settings_file_;
    AppState state_;
    TaskbarHelper taskbar_;
    std::unique_ptr<MainWindow> window_;
    std::vector<std::string> opened() {
        std::lock_guard lock(opened_mutex_);
        return opened_;
    }

    std::mutex opened_mutex_;
    std::vector<std::string> opened_;
};

TEST_F(MainWindowTest, FirstStartShowsWeiboAndWritesNothingYet) {
    open_window();
    expect_active_tab(HotSource::weibo);
    EXPECT_EQ(state_.current_source, HotSource::weibo);
    EXPECT_GT(list()->item_count(), 22);
    EXPECT_FALSE(std::filesystem::exists(settings_file_));
    EXPECT_FALSE(window_->docking_active());
    EXPECT_TRUE(timer("时钟_间隔")->isActive());
    EXPECT_EQ(timer("时钟_间隔")->interval(), 1000);
}

TEST_F(MainWindowTest, UnreadableSettingsFilesAreSetAsideAndWeiboShown) {
    const std::string twelve = "3|真|45|假||128|假|真|真|/tmp|5|真";
    for (const std::string& content : {SettingsCipher::encipher(twelve), std::string("garbage!")}) {
        std::filesystem::create_directories(settings_file_.parent_path());
        std::ofstream(settings_file_, std::ios::binary) << content;
        state_ = AppState();
        open_window();
        EXPECT_FALSE(std::filesystem::exists(settings_file_));
        // One copy of the user's file, the latest unreadable one.
        std::filesystem::path aside = settings_file_;
        aside += ".bad";
        EXPECT_EQ(read_whole_file(aside), content);
        expect_active_tab(HotSource::weibo);
        EXPECT_FALSE(timer("时钟_自动更新")->isActive());
        window_.reset();
    }
}

TEST_F(MainWindowTest, StoredSettingsAreAppliedAndWrittenBackOnClose) {
    // Fourteen pieces: the last is ignored.
    write_settings_line(gbk_from_utf8("3|假|45|真|华为|128|假|真|真|/tmp/lists|5|假|假|extra"));
    open_window();
    expect_active_tab(HotSource::toutiao);
    EXPECT_EQ(state_.current_source, HotSource::toutiao);
    EXPECT_EQ(timer("时钟_自动更新")->interval(), 45000);  // even with the switch off
    EXPECT_TRUE(timer("时钟_自动更新")->isActive());
    EXPECT_EQ(timer("时钟_靠边")->interval(), 10);
    EXPECT_TRUE(window_->docking_active());
    EXPECT_EQ(timer("时钟_自动保存")->interval(), 300000);
    EXPECT_EQ(control<ui::SkinWindowHost>("窗口EX1")->opacity(), 128);
    EXPECT_EQ(tab(HotSource::baidu)->opacity(), 128);
    EXPECT_EQ(control<ui::SkinList>("超级列表框EX_热点列表1")->opacity(), 128);
    EXPECT_EQ(list()->opacity(), 255);  // the hot list itself stays opaque
    EXPECT_FALSE(TaskbarHelper::has_tab(window_.get()));
    EXPECT_EQ(state_.keywords, VELMORA_GBK("华为"));

    state_.window_alpha = 200;
    state_.keywords = VELMORA_GBK("苹果|香蕉");
    window_->close();
    const SettingsFileContent written = read_settings_file(settings_file_);
    ASSERT_EQ(written.state, SettingsFileState::valid);
    EXPECT_EQ(written.record.current_source, source_number(HotSource::toutiao));
    EXPECT_EQ(written.record.window_alpha, 200);
    EXPECT_EQ(written.record.keywords, VELMORA_GBK("苹果｜香蕉"));
    EXPECT_EQ(written.record.save_folder, "/tmp/lists");
    EXPECT_TRUE(written.record.dock_at_edge);
    EXPECT_FALSE(written.record.show_in_taskbar);
}

TEST_F(MainWindowTest, TheNextStartRestoresWhatTheLastOneClosedWith) {
    open_window();
    window_->select_source(HotSource::douyin);
    wait_for_list();
    state_.window_alpha = 100;
    state_.keyword_watch = true;
    state_.keywords = VELMORA_GBK("春日");
    state_.auto_refresh = true;
    state_.auto_refresh_seconds = 60;
    state_.dock_at_edge = false;  // a running docking tick decides topmost itself
    state_.always_on_top = true;
    state_.show_in_taskbar = false;
    window_->close();
    window_.reset();

    state_ = AppState();
    open_window();
    expect_active_tab(HotSource::douyin);
    EXPECT_EQ(state_.window_alpha, 100);
    EXPECT_EQ(tab(HotSource::weibo)->opacity(), 100);
    EXPECT_EQ(state_.keywords, VELMORA_GBK("春日"));
    EXPECT_EQ(timer("时钟_自动更新")->interval(), 60000);
    EXPECT_FALSE(window_->docking_active());
    EXPECT_TRUE(is_topmost(window_.get()));
    EXPECT_FALSE(TaskbarHelper::has_tab(window_.get()));
    EXPECT_EQ(state_.douyin_links.size(), static_cast<size_t>(list()->item_count()));
}

TEST_F(MainWindowTest, AStoredSourceOutOfRangeLoadsNothing) {
    write_settings_line(gbk_from_utf8("7|假|0|假||255|假|假|假||10|假|真"));
    open_window(false);
    EXPECT_EQ(state_.current_source, HotSource::none);
    EXPECT_FALSE(window_->fills().fill_waiting());
    EXPECT_EQ(list()->item_count(), 0);
    for (HotSource s : kHotSources) EXPECT_TRUE(tab(s)->isEnabled());
    // No list was filled, so the age label tells no age across its ticks.
    QTest::qWait(1200);
    EXPECT_EQ(control<ui::SkinLabel>("标签_刷新时间")->text(), "更新时间");
    window_->close();
    EXPECT_EQ(read_settings_file(settings_file_).record.current_source, 0);
}

TEST_F(MainWindowTest, TabsSelectTheirSourceAndHoverBrightensInactiveOnes) {
    open_window();
    QTest::mouseClick(tab(HotSource::baidu), Qt::LeftButton);
    expect_active_tab(HotSource::baidu);
    EXPECT_EQ(state_.current_source, HotSource::baidu);
    wait_for_list();
    EXPECT_FALSE(window_->hot_list().cell_text(0, 3).empty());

    ui::SkinTabButton* douyin = tab(HotSource::douyin);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(douyin, &enter);
    EXPECT_EQ(douyin->text_color(), kWhite);
    QCoreApplication::sendEvent(douyin, &leave);
    EXPECT_EQ(douyin->text_color(), kInactive);
    douyin->set_text_color(0xFF123456);  // neither colour: left alone
    QCoreApplication::sendEvent(douyin, &enter);
    QCoreApplication::sendEvent(douyin, &leave);
    EXPECT_EQ(douyin->text_color(), 0xFF123456u);
}

TEST_F(MainWindowTest, LayoutFollowsTheWindowSize) {
    open_window();
    EXPECT_EQ(tab(HotSource::weibo)->geometry(), QRect(12, 60, 66, 32));
    EXPECT_EQ(tab(HotSource::baidu)->x(), 84);
    EXPECT_EQ(tab(HotSource::toutiao)->x(), 157);
    EXPECT_EQ(tab(HotSource::douyin)->geometry(), QRect(229, 60, 66, 32));
    EXPECT_EQ(list()->size(), QSize(284, 424));
    EXPECT_EQ(list()->column_width(1), 220);
    EXPECT_EQ(control<QWidget>("按钮EX_关闭")->x(), 273);
    auto* view_all = control<ui::SkinLabel>("标签EX1");
    auto* age = control<ui::SkinLabel>("标签_刷新时间");
    EXPECT_EQ(view_all->y(), 498);
    // The window is never short enough to hide the labels (the 149-pixel
    // rule is main_window_layout's, tested there).
    window_->resize(400, 600);
    EXPECT_TRUE(view_all->isVisible());
    EXPECT_TRUE(age->isVisible());
    EXPECT_EQ(list()->column_width(1), 312);
    EXPECT_EQ(age->x(), 400 - 182);
}

TEST_F(MainWindowTest, AtItsSmallestTheControlsStillDoNotOverlap) {
    open_window();
    // A drag once shrank the window to 120 x 142, with tabs, title buttons
    // and labels piled on one another.
    window_->resize(50, 50);
    const QSize smallest = window_->size();
    EXPECT_GE(smallest.width(), 260);
    EXPECT_GE(smallest.height(), 200);
    const char* names[] = {"标签EX2",         "按钮EX_设置",     "按钮EX_最小化",
                           "按钮EX_关闭",     "超级按钮EX_微博", "超级按钮EX_百度",
                           "超级按钮EX_头条", "超级按钮EX_抖音", "标签EX1",
                           "标签_刷新时间",   "图片框EX1"};
    std::vector<std::pair<std::string, QRect>> placed;
    for (const char* name : names) {
        QWidget* widget = control<QWidget>(name);
        ASSERT_NE(widget, nullptr);
        EXPECT_TRUE(widget->isVisible()) << name;
        EXPECT_TRUE(window_->rect().contains(widget->geometry())) << name;
        placed.emplace_back(name, widget->geometry());
    }
    for (size_t a = 0; a < placed.size(); ++a)
        for (size_t b = a + 1; b < placed.size(); ++b)
            EXPECT_FALSE(placed[a].second.intersects(placed[b].second))
                << placed[a].first << " and " << placed[b].first;
    // The list shows rows between the tabs and the labels.
    EXPECT_GE(list()->height() - 28, 60);
    EXPECT_EQ(list()->column_width(1), smallest.width() - 88);
}

TEST_F(MainWindowTest, TheTrayMenuShowsRefreshesOpensSettingsAndQuits) {
    open_window();
    QMenu* menu = window_->tray_menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(window_->tray_icon()->contextMenu(), menu);
    auto texts = [menu] {
        QStringList shown;
        for (QAction* action : menu->actions()) shown << action->text();
        return shown;
    };
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("显示"), QStringLiteral("刷新"),
                                    QStringLiteral("设置"), QString(), QStringLiteral("退出")}));
    // Another entry goes above the separator, 退出 stays last.
    window_->add_tray_action(new QAction(QStringLiteral("开机启动")));
    EXPECT_EQ(texts(),
              (QStringList{QStringLiteral("显示"), QStringLiteral("刷新"), QStringLiteral("设置"),
                           QStringLiteral("开机启动"), QString(), QStringLiteral("退出")}));
    auto action = [menu](const char* name) {
        return menu->findChild<QAction*>(QString::fromUtf8(name));
    };

    QSignalSpy filled(&window_->fills(), &FillRunner::fill_finished);
    action("菜单项_刷新")->trigger();
    EXPECT_TRUE(window_->fills().fill_waiting());
    wait_for_list();
    ASSERT_EQ(filled.count(), 1);
    EXPECT_EQ(filled[0][0].toInt(), 1);

    window_->minimise_to_tray();
    action("菜单项_显示")->trigger();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_FALSE(window_->isMinimized());

    action("菜单项_设置")->trigger();
    EXPECT_NE(window_->settings_window(), nullptr);

    QSignalSpy closed(window_.get(), &MainWindow::closed);
    action("菜单项_退出")->trigger();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(std::filesystem::exists(settings_file_));
}

TEST_F(MainWindowTest, F5RefreshesTheShownList) {
    open_window();
    window_->select_source(HotSource::baidu);
    wait_for_list();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get(), kGenerousWaitMs));
    QSignalSpy filled(&window_->fills(), &FillRunner::fill_finished);
    QTest::keyClick(list(), Qt::Key_F5);
    EXPECT_TRUE(window_->fills().fill_waiting());
    wait_for_list();
    ASSERT_EQ(filled.count(), 1);
    EXPECT_EQ(filled[0][0].toInt(), 2);  // the shown source, Baidu
}

TEST_F(MainWindowTest, TheWindowComesBackWhereItWasOnAScreenThatStillExists) {
    const std::filesystem::path features = folder_ / "config" / "features.ini";
    MainWindowOptions options;
    options.settings_file = settings_file_;
    options.endpoints = server_->endpoints();
    options.features_file = features;
    auto reopen = [&] {
        window_.reset();
        window_ = std::make_unique<MainWindow>(state_, taskbar_, options);
        window_->show();
        wait_for_list();
    };
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();

    reopen();  // the first start: the design place
    EXPECT_EQ(window_->pos(), QPoint(50, 50));
    window_->move(screen.x() + 200, screen.y() + 30);
    window_->close();
    reopen();
    EXPECT_EQ(window_->pos(), QPoint(screen.x() + 200, screen.y() + 30));
    EXPECT_EQ(load_feature_settings(features).history, true);  // other switches kept

    // Partly off the screen: pulled back wholly onto it.
    ASSERT_TRUE(save_window_position(features, {screen.right() - 100, screen.y() + 10}));
    reopen();
    EXPECT_EQ(window_->geometry().right(), screen.right());
    // On a screen that is gone: the first-start place.
    ASSERT_TRUE(save_window_position(features, {screen.right() + 5000, 40}));
    reopen();
    EXPECT_EQ(window_->pos(), QPoint(50, 50));
    // The settings line keeps its 13 fields.
    window_->close();
    const SettingsFileContent content = read_settings_file(settings_file_);
    EXPECT_EQ(content.state, SettingsFileState::valid);
}

TEST_F(MainWindowTest, MinimiseAndRestoreHandleTheDockingTimer) {
    open_window();
    QTimer* dock = timer("时钟_靠边");
    for (bool dock_at_edge : {false, true}) {
        state_.dock_at_edge = dock_at_edge;
        window_->minimise_to_tray();
        EXPECT_TRUE(window_->isHidden() || window_->isMinimized());
        EXPECT_FALSE(dock->isActive());
        EXPECT_FALSE(is_topmost(window_.get()));
        window_->restore_from_tray();
        EXPECT_TRUE(window_->isVisible());
        EXPECT_EQ(window_->docking_active(), dock_at_edge);
    }
    // A click on the tray icon while the window is shown leaves the timer.
    dock->stop();
    window_->restore_from_tray();
    EXPECT_FALSE(window_->docking_active());
    EXPECT_FALSE(is_topmost(window_.get()));
    state_.always_on_top = true;
    window_->restore_from_tray();
    EXPECT_TRUE(is_topmost(window_.get()));
}

TEST_F(MainWindowTest, DockingRestsAwayFromTheEdgesAndWakesWhenMoved) {
    write_settings_line(gbk_from_utf8("1|假|0|假||255|假|真|假||10|假|真"));
    open_window();
    QTimer* dock = timer("时钟_靠边");
    // Clear of both edges of the offscreen screen (800 x 600).
    window_->move(50, 20);
    ASSERT_TRUE(QTest::qWaitFor([dock] { return !dock->isActive(); }, kGenerousWaitMs));
    EXPECT_TRUE(window_->docking_active());

    // Dragged above the top edge with the pointer away: it slides up.
    QCursor::setPos(-5000, -5000);
    window_->move(50, -50);
    EXPECT_TRUE(dock->isActive());
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return window_->y() == 2 - window_->height(); }, kGenerousWaitMs));
    EXPECT_TRUE(dock->isActive());  // at an edge it keeps watching the pointer
    // Someone making the free window topmost wakes the tick, which undoes it.
    window_->move(50, 20);
    ASSERT_TRUE(QTest::qWaitFor([dock] { return !dock->isActive(); }, kGenerousWaitMs));
    set_topmost(window_.get(), true);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !is_topmost(window_.get()); }, kGenerousWaitMs));
}

TEST_F(MainWindowTest, TheSaveTickWritesTheShownListToANewWorkbook) {
    const std::filesystem::path folder = folder_ / "lists";
    std::filesystem::create_directories(folder);
    write_settings_line(gbk_from_utf8("1|假|0|假||255|假|假|真|" + folder.string() + "|3|假|真"));
    open_window();
    EXPECT_EQ(timer("时钟_自动保存")->interval(), 180000);
    window_->save_tick();
    ASSERT_TRUE(wait_for_workers(kGenerousWaitMs));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind("新浪微博", 0), 0u) << names[0];
    EXPECT_EQ(names[0].substr(names[0].size() - 4), ".xls");
    EXPECT_GT(std::filesystem::file_size(folder / names[0]), 4096u);

    // No folder chosen: nothing is written anywhere.
    state_.save_folder = SettingsRecord::default_save_folder();
    window_->save_tick();
    ASSERT_TRUE(wait_for_workers(kGenerousWaitMs));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(MainWindowTest, FailingSavesAreToldOnceAndTheRecoveryToo) {
    // A file where the folder should be: no workbook can be written there.
    const std::filesystem::path folder = folder_ / "blocked";
    std::ofstream(folder) << "not a folder";
    write_settings_line(gbk_from_utf8("1|假|0|假||255|假|假|真|" + folder.string() + "|3|假|真"));
    open_window();
    std::vector<QString> notices;
    QObject::connect(window_.get(), &MainWindow::notice_shown,
                     [&notices](const QString& text) { notices.push_back(text); });
    auto tick = [this] {
        window_->save_tick();
        ASSERT_TRUE(wait_for_workers(kGenerousWaitMs));
        QCoreApplication::processEvents();
    };

    tick();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].startsWith(QStringLiteral("自动保存失败"))) << notices[0].toStdString();
    EXPECT_TRUE(notices[0].contains(QString::fromStdString(folder.string())));
    // Without a tray the notice is a tip (offscreen has none).
    EXPECT_EQ(ui::tip_text(), notices[0]);
    // Further failures of the same run are quiet.
    tick();
    tick();
    EXPECT_EQ(notices.size(), 1u);

    // Saving works again: said once, then quiet.
    std::filesystem::remove(folder);
    std::filesystem::create_directory(folder);
    tick();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_TRUE(notices[1].startsWith(QStringLiteral("自动保存已恢复")))
        << notices[1].toStdString();
    tick();
    EXPECT_EQ(notices.size(), 2u);
    EXPECT_FALSE(std::filesystem::is_empty(folder));

    // A new failure after the recovery is told again.
    std::filesystem::remove_all(folder);
    tick();
    EXPECT_EQ(notices.size(), 3u);
}

TEST_F(MainWindowTest, WatchedKeywordsColourTheirRows) {
    write_settings_line(gbk_from_utf8("1|假|0|真|春雨，花海|255|假|假|假||10|假|真"));
    open_window();
    ui::SkinList* rows = list();
    int highlighted = 0;
    for (int row = 0; row < rows->item_count(); ++row) {
        const QString title = rows->item_title(row, 1);
        const bool watched =
            title.contains(QStringLiteral("春雨")) || title.contains(QStringLiteral("花海"));
        EXPECT_EQ(rows->item_font_color(row, 1), watched ? 0xFFFF8E17u : 0xFFBBBBBBu) << row;
        highlighted += watched;
    }
    EXPECT_GT(highlighted, 0);
}

TEST_F(MainWindowTest, HoverShowsTheHandAndBaiduDescriptions) {
    open_window();
    ui::SkinList* rows = list();
    QWidget* viewport = rows->viewport();
    QTest::mouseMove(viewport, QPoint(100, 15));
    EXPECT_EQ(rows->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(ui::tip_shown());  // Weibo rows have no tip

    state_.dock_at_edge = true;
    window_->select_source(HotSource::baidu);
    wait_for_list();
    window_->dock_timer().start(10);
    QTest::mouseMove(viewport, QPoint(100, 45));  // row 1
    EXPECT_TRUE(ui::tip_shown());
    EXPECT_EQ(ui::tip_text(), ui::qstring_from_text(window_->hot_list().cell_text(1, 3)));
    EXPECT_FALSE(window_->dock_timer().isActive());  // held while the tip shows
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(viewport, &leave);
    QCoreApplication::sendEvent(rows, &leave);
    EXPECT_FALSE(ui::tip_shown());
    EXPECT_TRUE(window_->dock_timer().isActive());
    EXPECT_EQ(rows->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(MainWindowTest, ActivationAndTheViewAllLabelOpenAddresses) {
    open_window();
    const std::string host = server_->host();
    const std::string first_title = utf8_from_gbk(window_->hot_list().cell_text(0, 1));
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, QPoint(100, 15));
    ASSERT_EQ(opened().size(), 1u);
    EXPECT_EQ(opened()[0], "http://" + host + "/weibo/" + first_title);

    QTest::mouseClick(control<ui::SkinLabel>("标签EX1"), Qt::LeftButton);
    ASSERT_EQ(opened().size(), 2u);
    EXPECT_EQ(opened()[1], "https://" + host + "/top/summary?cate=realtimehot");

    // Toutiao rows are opened through a search request, off the UI thread.
    window_->select_source(HotSource::toutiao);
    wait_for_list();
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, QPoint(100, 15));
    ASSERT_TRUE(QTest::qWaitFor([this] { return opened().size() == 3; }, kGenerousWaitMs));
    EXPECT_EQ(opened()[2].rfind("https://www.toutiao.com/article/", 0), 0u) << opened()[2];
}

TEST_F(MainWindowTest, SettingsButtonOpensOneWindow) {
    open_window();
    window_->open_settings_window();
    QWidget* first = window_->settings_window();
    ASSERT_NE(first, nullptr);
    window_->open_settings_window();
    EXPECT_EQ(window_->settings_window(), first);
    EXPECT_FALSE(is_topmost(window_.get()));
}

}  // namespace
}  // namespace velmora
