// The trend window on a real X server with a window manager (openbox) and no
// compositor: over a history of six hours of fills on all four lists, the
// painted chart really reaches the screen through the translucent, rounded
// window (with VELMORA_SHOTS set to a folder it saves trend-window.png there,
// the picture of docs/); and a real right click on a row opens it.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "data/program_text.h"
#include "history/history_database.h"
#include "hotlist/fill_runner_qt.h"
#include "platform/desktop_qt.h"
#include "platform/shell_open.h"
#include "platform/worker_threads.h"
#include "support/sample_server_suite.h"
#include "support/temp_folder.h"
#include "ui/skin_list.h"
#include "ui/text_bridge.h"
#include "ui/tip_box.h"
#include "windows/main_window.h"
#include "windows/trend_chart_qt.h"
#include "windows/trend_window.h"

namespace velmora {
namespace {

constexpr int kGenerousWaitMs = 60000;  // only so a broken build cannot hang

xcb_connection_t* connection() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// The pointer moved and a button pressed and released as a device would.
void fake_click(QPoint at, int button) {
    xcb_connection_t* c = connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root,
                        static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y()), XCB_NONE);
    xcb_flush(c);
    QTest::qWait(50);
    for (const auto type : {XCB_BUTTON_PRESS, XCB_BUTTON_RELEASE}) {
        xcb_test_fake_input(c, type, static_cast<uint8_t>(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                            XCB_NONE);
        xcb_flush(c);
        QTest::qWait(30);
    }
}

const char* const kPool[] = {
    "多地迎来今冬首场降雪",   "春运火车票开售时间公布",
    "国产大飞机新航线开通",   "年度十大网络流行语发布",
    "考研初试今日开考",       "冬至吃饺子还是汤圆",
    "多家银行下调存款利率",   "国足公布新一期集训名单",
    "新能源汽车12月销量出炉", "故宫初雪",
    "外卖骑手冬季保障新规",   "跨年晚会节目单官宣",
    "流感高发季如何防护",     "哈尔滨冰雪大世界开园",
    "00后整顿年终总结",       "元旦假期出行预测",
    "科学家发现新型抗生素",   "年度票房冠军诞生",
    "高铁静音车厢扩容",       "博物馆夜场门票秒光",
};
constexpr int kPoolSize = static_cast<int>(std::size(kPool));
const char* const kFeatured = "神舟二十号载人飞船发射成功";

// The featured topic's rank in fill `n` (0..30, one every 12 minutes) of a
// list; 0 when it is off that list.
int featured_rank(HotSource source, int n) {
    switch (source) {
        case HotSource::weibo:  // climbs to the top and stays near it
            if (n < 5) return 0;
            if (n < 15) return 18 - (n - 5) * 17 / 10;
            return n < 24 ? 1 + n % 2 : 3 + (n - 24) / 2;
        case HotSource::baidu:  // leaves for half an hour and comes back
            if (n < 9 || (n >= 21 && n < 24)) return 0;
            return n < 16 ? 12 - (n - 9) * 10 / 7 : (n < 21 ? 2 + (n - 16) / 2 : 8 + (n - 24) / 3);
        case HotSource::toutiao:
            return n < 14 ? 0 : 9 - std::min(4, (n - 14) / 3);
        case HotSource::douyin:  // a short, steep stay
            return n < 11 || n > 22 ? 0 : std::max(4, 25 - (n - 11) * 3);
        case HotSource::none:
            break;
    }
    return 0;
}

class TrendWindowOnX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        temp_ = std::make_unique<TempFolder>("velmora_trend_window_x11_");
        file_ = temp_->path() / "history.sqlite";
    }
    void TearDown() override {
        window_.reset();
        ASSERT_TRUE(wait_for_workers(kGenerousWaitMs));
        temp_.reset();
    }

    // Six hours of fills, one every twelve minutes on each list: sixteen
    // topics of the pool that drift in and out, and the featured one.
    void record_sample_history() {
        HistoryDatabase history;
        ASSERT_TRUE(history.open(file_, HistoryOpen::create));
        const HistoryTime start = history_now() - 6 * kHistoryHour;
        for (int n = 0; n <= 30; ++n) {
            for (HotSource source : kHotSources) {
                const int s = source_number(source);
                FillRecord fill{source, start + n * 12 * kHistoryMinute + s * 40 * 1000, {}};
                std::vector<std::string> titles;
                for (int i = 0; i < 16; ++i)
                    titles.push_back(gbk_from_utf8(kPool[(i * 7 + s * 5 + n / 4) % kPoolSize]));
                const int featured = featured_rank(source, n);
                if (featured > 0) {
                    const auto at = std::min<std::size_t>(static_cast<std::size_t>(featured - 1),
                                                          titles.size());
                    titles.insert(titles.begin() + static_cast<std::ptrdiff_t>(at),
                                  gbk_from_utf8(kFeatured));
                }
                for (std::size_t i = 0; i < titles.size(); ++i)
                    fill.rows.push_back({static_cast<int>(i) + 1, titles[i], std::nullopt});
                ASSERT_EQ(history.record_fill(fill), HistoryWrite::written);
            }
        }
    }

    std::unique_ptr<TempFolder> temp_;
    std::filesystem::path file_;
    std::unique_ptr<TrendWindow> window_;
};

// How many pixels of `image` lie close to `color`.
int pixels_near(const QImage& image, const QColor& color) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - color.red()) + std::abs(pixel.green() - color.green()) +
                    std::abs(pixel.blue() - color.blue()) <
                30)
                ++count;
        }
    }
    return count;
}

TEST_F(TrendWindowOnX11, TheChartOfATopicOnAllFourListsReachesTheScreen) {
    record_sample_history();
    TrendWindowOptions options;
    options.history_file = file_;
    window_ = std::make_unique<TrendWindow>(options);
    QSignalSpy entered(window_.get(), &TrendWindow::entered_loaded);
    QSignalSpy charted(window_.get(), &TrendWindow::topic_loaded);
    window_->show_topic(gbk_from_utf8(kFeatured));
    window_->move(40, 40);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get(), kGenerousWaitMs));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !entered.isEmpty() && !charted.isEmpty(); }, kGenerousWaitMs));
    ASSERT_TRUE(window_->chart()->showing_chart());
    ASSERT_EQ(window_->chart()->legend().size(), 4);
    EXPECT_GT(
        window_->findChild<ui::SkinList*>(QStringLiteral("超级列表框EX_新上榜"))->item_count(), 3);
    QTest::qWait(300);  // painted

    const QRect area(window_->mapToGlobal(QPoint(0, 0)), window_->size());
    const QImage screen = QGuiApplication::primaryScreen()
                              ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                              .toImage();
    ASSERT_FALSE(screen.isNull());
    // Every source's line shows in its colour (a translucent window without a
    // compositor could come out black or not at all).
    const QImage chart = screen.copy(
        QRect(window_->chart()->mapTo(window_.get(), QPoint(0, 0)), window_->chart()->size()));
    for (HotSource source : kHotSources) {
        EXPECT_GT(pixels_near(chart, trend_source_color(source)), 40)
            << trend_source_name(source).toStdString();
    }

    if (const char* folder = std::getenv("VELMORA_SHOTS"); folder && *folder) {
        screen.save(QString::fromLocal8Bit(folder) + QStringLiteral("/trend-window.png"));
    }
}

// A real right click on a row of the main window, then a click on the menu's
// entry: the trend window opens on that row's title.
class RowMenuOnX11 : public SampleServerSuite {
  protected:
    void SetUp() override {
        temp_ = std::make_unique<TempFolder>("velmora_row_menu_x11_");
        set_address_opener([](const std::string&) {});
    }
    void TearDown() override {
        window_.reset();
        ui::close_tip();
        ASSERT_TRUE(wait_for_workers(kGenerousWaitMs));
        set_address_opener({});
        temp_.reset();
    }

    std::unique_ptr<TempFolder> temp_;
    AppState state_;
    TaskbarHelper taskbar_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(RowMenuOnX11, ARightClickOnARowOffersItsTrend) {
    MainWindowOptions options;
    options.settings_file = temp_->path() / "newqz.ini";
    options.endpoints = server_->endpoints();
    options.history_file = temp_->path() / "history.sqlite";
    window_ = std::make_unique<MainWindow>(state_, taskbar_, options);
    window_->move(300, 100);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get(), kGenerousWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->fills().fill_waiting(); }, kGenerousWaitMs));
    auto* list = window_->findChild<ui::SkinList*>(QStringLiteral("超级列表框EX_热点列表"));
    ASSERT_NE(list, nullptr);
    ASSERT_GT(list->item_count(), 4);
    const int row = 3;
    const std::string title = ui::text_from_qstring(list->item_title(row, 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->viewport()->mapToGlobal(QPoint(0, 0)).x() > 0; },
                                kGenerousWaitMs));

    fake_click(list->viewport()->mapToGlobal(list->row_rect(row).center()), 3);
    QPointer<QMenu> menu;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            menu = window_->findChild<QMenu*>(QStringLiteral("菜单_热点"));
            return menu && menu->isVisible();
        },
        kGenerousWaitMs));
    EXPECT_EQ(list->selected_row(), row);
    QPointer<QAction> entry = menu->findChild<QAction*>(QStringLiteral("菜单项_趋势"));
    ASSERT_TRUE(entry);
    QTest::qWait(200);  // the menu takes clicks once it is mapped
    // The menu stays open until a choice (a closed menu would be deleted).
    ASSERT_TRUE(menu && entry && menu->isVisible());
    fake_click(menu->mapToGlobal(menu->actionGeometry(entry).center()), 1);

    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window_->trend_window() != nullptr; }, kGenerousWaitMs));
    EXPECT_EQ(window_->trend_window()->topic(), title);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_->trend_window(), kGenerousWaitMs));
}

}  // namespace
}  // namespace velmora
