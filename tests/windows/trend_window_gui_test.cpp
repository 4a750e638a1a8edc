// The trend window on the offscreen platform over a real history file filled
// through the store: a topic's chart across its sources, the entered list and
// its selection, and every state the file can be in.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "data/program_text.h"
#include "history/history_database.h"
#include "hotlist/fill_runner_qt.h"
#include "platform/desktop_qt.h"
#include "platform/file_io.h"
#include "platform/worker_threads.h"
#include "support/history_fills.h"
#include "support/sample_server_suite.h"
#include "support/temp_folder.h"
#include "ui/skin_label.h"
#include "ui/skin_list.h"
#include "ui/text_bridge.h"
#include "ui/tip_box.h"
#include "windows/main_window.h"
#include "windows/trend_chart_qt.h"
#include "windows/trend_window.h"

namespace velmora {
namespace {

using namespace testing::topics;

// Drives the trend window on the offscreen platform over a real history file that the test fills
// through HistoryDatabase. TrendWindowTest writes fills with record(), which opens the store on
// first use, then builds the window with open() and blocks on the entered_loaded and topic_loaded
// signals before checking the list, the chart and the file state. TearDown destroys the window
// before it waits for the worker threads, so no background read outlives the test. TrendEntryTest
// reaches the same window from a MainWindow fed by the sample server, through the settings link
// and a row's context menu.
constexpr int kGenerousWaitMs = 60000;  // only so a broken build cannot hang

// A title that, in the entered-list test, enters seven hours before now, so it falls outside the
// recent list.
const std::string& Old() {
    return VELMORA_GBK("昨天的新闻");
}

class TrendWindowTest : public TempFolderTest {
  protected:
    // The window goes first so it stops starting reads; the wait then lets running reads finish,
    // and processEvents delivers any results they queued.
    void TearDown() override {
        window_.reset();
        ASSERT_TRUE(wait_for_workers(kGenerousWaitMs));
        QCoreApplication::processEvents();
    }

    // The store is opened with create only on the first recording, so a test that never records
    // leaves no file behind. A fatal ASSERT in this void helper returns from the helper only, not
    // from the test.
    void record(HotSource source, HistoryTime time, const std::vector<testing::Shown>& rows) {
        if (!history_.is_open()) {
            ASSERT_TRUE(history_.open(file_, HistoryOpen::create));
        }
        ASSERT_EQ(history_.record_fill(testing::fill_of(source, time, rows)),
                  HistoryWrite::written);
    }
    // For example, ago(300) is now_ minus 300 minutes, five hours back.
    HistoryTime ago(int minutes) const { return now_ - minutes * kHistoryMinute; }

    // Opens the window on `file` and waits for its entered list (and for
    // the chart of `topic`, when one is given).
    void open(const std::filesystem::path& file, const std::string& topic = {}) {
        // Both spies exist before show_topic and show, so a signal those calls emit is not missed.
        // With an empty path the history is off and no load is awaited.
        TrendWindowOptions options;
        options.history_file = file;
        window_ = std::make_unique<TrendWindow>(options);
        QSignalSpy entered(window_.get(), &TrendWindow::entered_loaded);
        QSignalSpy charted(window_.get(), &TrendWindow::topic_loaded);
        if (!topic.empty()) window_->show_topic(topic);
        window_->show();
        if (file.empty()) return;  // history off: nothing to wait for
        ASSERT_TRUE(QTest::qWaitFor([&] { return !entered.isEmpty(); }, kGenerousWaitMs));
        if (!topic.empty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !charted.isEmpty(); }, kGenerousWaitMs));
        }
    }
    ui::SkinList* list() {
        return window_->findChild<ui::SkinList*>(QStringLiteral("超级列表框EX_新上榜"));
    }
    ui::SkinLabel* list_note() {
        return window_->findChild<ui::SkinLabel*>(QStringLiteral("标签EX_列表提示"));
    }
    QString chart_message() { return window_->chart()->message(); }

    const std::filesystem::path file_ = folder_ / "history.sqlite";
    const HistoryTime now_ = history_now();
    HistoryDatabase history_;
    std::unique_ptr<TrendWindow> window_;
};

// A on Weibo is at rank 3, then 1, then missing at ago(180), then 2, so its points start stays as
// true, false, true. On Baidu it is at 5 and then 4, and it is absent from the last Baidu fill.
// Toutiao never holds A, so the legend has two lines.
TEST_F(TrendWindowTest, ATopicShowsOneLinePerSourceThatHeldItWithItsGaps) {
    record(HotSource::weibo, ago(300), {{A(), 3}, {B(), 1}});
    record(HotSource::baidu, ago(270), {{A(), 5}});
    record(HotSource::weibo, ago(240), {{B(), 2}, {A(), 1}});
    record(HotSource::baidu, ago(210), {{A(), 4}});
    record(HotSource::weibo, ago(180), {{B(), 1}});  // off the list: a gap
    record(HotSource::toutiao, ago(150), {{B(), 1}});
    record(HotSource::weibo, ago(120), {{A(), 2}, {B(), 1}});
    record(HotSource::baidu, ago(90), {{B(), 1}});  // off Baidu's list by now
    open(file_, A());

    EXPECT_EQ(window_->history_state(), HistoryFileState::ready);
    ASSERT_TRUE(window_->chart()->showing_chart()) << chart_message().toStdString();
    const QStringList legend = window_->chart()->legend();
    ASSERT_EQ(legend.size(), 2);
    EXPECT_TRUE(legend[0].startsWith(QStringLiteral("微博  最高第1名 · 在榜1小时")))
        << legend[0].toStdString();
    EXPECT_TRUE(legend[0].endsWith(QStringLiteral("仍在榜"))) << legend[0].toStdString();
    EXPECT_TRUE(legend[1].startsWith(QStringLiteral("百度  最高第4名 · 在榜1小时")))
        << legend[1].toStdString();
    EXPECT_FALSE(legend[1].endsWith(QStringLiteral("仍在榜"))) << legend[1].toStdString();
    // Collects each Weibo point's starts_stay flag in time order, to check where the gap splits
    // the line.
    std::vector<bool> starts;
    for (const RankPoint& point : window_->chart()->trend().sources[0].ranks)
        starts.push_back(point.starts_stay);
    EXPECT_EQ(starts, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(window_->findChild<ui::SkinLabel*>(QStringLiteral("标签EX_话题"))->text(),
              ui::qstring_from_text(A()));
    // The chart really paints (offscreen, into a picture).
    EXPECT_FALSE(window_->grab().isNull());
}

// The list shows D (Baidu, 30 minutes ago) above C (Weibo, 60 minutes ago), latest first. B only
// appears in each source's first fill, so, as in the reading test, it never counts as entering.
TEST_F(TrendWindowTest, TheEnteredListHoldsRecentEntriesAndAClickShowsThatChart) {
    record(HotSource::weibo, ago(480), {{B(), 1}});
    record(HotSource::weibo, ago(420), {{B(), 1}, {Old(), 2}});  // entered 7 h ago: too old
    record(HotSource::weibo, ago(60), {{B(), 1}, {C(), 2}});     // Old left, C entered
    record(HotSource::baidu, ago(120), {{B(), 3}});
    record(HotSource::baidu, ago(30), {{D(), 1}, {B(), 2}});
    open(file_);

    EXPECT_FALSE(list_note()->isVisible());
    ui::SkinList* rows = list();
    ASSERT_EQ(rows->item_count(), 2);
    EXPECT_EQ(rows->item_title(0, 2), ui::qstring_from_text(D()));
    EXPECT_EQ(rows->item_title(0, 1), QStringLiteral("百度"));
    EXPECT_EQ(rows->item_title(1, 2), ui::qstring_from_text(C()));
    EXPECT_EQ(rows->item_title(1, 1), QStringLiteral("微博"));
    // No topic chosen yet: the chart asks for one.
    EXPECT_TRUE(chart_message().contains(QStringLiteral("选择"))) << chart_message().toStdString();

    QSignalSpy charted(window_.get(), &TrendWindow::topic_loaded);
    // Row 1 is C, so the click should load C's chart, which only Weibo held.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->row_rect(1).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !charted.isEmpty(); }, kGenerousWaitMs));
    EXPECT_EQ(window_->topic(), C());
    ASSERT_TRUE(window_->chart()->showing_chart());
    ASSERT_EQ(window_->chart()->legend().size(), 1);
    EXPECT_TRUE(window_->chart()->legend()[0].startsWith(QStringLiteral("微博")));

    // A reload keeps the chosen row chosen.
    QSignalSpy reloaded(window_.get(), &TrendWindow::entered_loaded);
    // The list is rebuilt from the file, and the row chosen before must still be selected
    // afterwards.
    window_->reload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reloaded.isEmpty(); }, kGenerousWaitMs));
    EXPECT_EQ(rows->selected_row(), 1);
}

// Each case prepares the file its own way and then expects the same shape: no chart, a message in
// the chart, a visible note over an empty list, and a window that still paints.
TEST_F(TrendWindowTest, EveryStateOfTheHistorySaysWhatItIs) {
    const std::string garbage(8192, '\x5a');
    struct Case {
        const char* name;
        std::function<std::filesystem::path()> prepare;
        std::string topic;
        HistoryFileState state;
        QString chart_says;
        QString list_says;
    };
    const Case cases[] = {
        {"history off", [] { return std::filesystem::path(); }, A(), HistoryFileState::off,
         QStringLiteral("历史记录已关闭"), QStringLiteral("历史记录已关闭")},
        {"no file yet", [this] { return file_; }, A(), HistoryFileState::missing,
         QStringLiteral("还没有历史记录"), QStringLiteral("还没有历史记录")},
        {"broken file",
         [this, &garbage] {
             // EXPECT rather than ASSERT, because a fatal gtest assertion needs a void function
             // and this lambda returns the path.
             EXPECT_TRUE(write_file_atomically(file_, garbage));
             return file_;
         },
         A(), HistoryFileState::broken, QStringLiteral("无法读取"), QStringLiteral("无法读取")},
        {"a topic never on a list",
         [this] {
             // Writes a file that holds only B, so the history is ready but A has no ranks. The
             // test's own connection is then closed before the window reads the file.
             record(HotSource::weibo, ago(60), {{B(), 1}});
             history_.close();
             return file_;
         },
         A(), HistoryFileState::ready, QStringLiteral("还没有上榜记录"),
         QStringLiteral("没有新上榜")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears whatever the previous case left, so the "no file yet" case really starts with no
        // file.
        std::filesystem::remove(file_);
        const std::filesystem::path file = c.prepare();
        // open waits for entered_loaded even when the file is off, missing or broken, so every
        // state must still emit that signal.
        open(file, c.topic);
        EXPECT_EQ(window_->history_state(), c.state);
        EXPECT_FALSE(window_->chart()->showing_chart());
        EXPECT_TRUE(chart_message().contains(c.chart_says)) << chart_message().toStdString();
        EXPECT_TRUE(list_note()->isVisible());
        EXPECT_TRUE(list_note()->text().contains(c.list_says)) << list_note()->text().toStdString();
        EXPECT_EQ(list()->item_count(), 0);
        EXPECT_FALSE(window_->grab().isNull());
        // Drops the window before the next case removes or rewrites the file under it.
        window_.reset();
    }
}

TEST_F(TrendWindowTest, ABrokenFileIsLeftExactlyAsItWas) {
    // A damaged header: what a torn copy of a real file looks like.
    const std::string garbage = std::string("SQLite format 3", 16) + std::string(4080, '\x01');
    ASSERT_TRUE(write_file_atomically(file_, garbage));
    open(file_, A());
    EXPECT_EQ(window_->history_state(), HistoryFileState::broken);
    EXPECT_TRUE(chart_message().contains(QString::fromStdString(file_.string())))
        << chart_message().toStdString();
    window_.reset();
    // The bytes must be unchanged even after the window is gone, so nothing repaired, truncated or
    // rewrote the file.
    EXPECT_EQ(read_whole_file(file_), garbage);
}

TEST_F(TrendWindowTest, HistoryOffOpensNothing) {
    open({}, A());
    EXPECT_EQ(window_->history_state(), HistoryFileState::off);
    // With history off, open returns without waiting, so this short pause gives any stray work a
    // chance to create a file before the folder is checked for being empty.
    QTest::qWait(50);
    EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

// The ways into the window: a row's menu in the main window and the link in
// the settings window, with the widget recording its fills meanwhile.
class TrendEntryTest : public WithTempFolder<SampleServerSuite> {
  protected:
    // The Weibo endpoint answers at once with the fixture, so the main window's first fill
    // finishes quickly.
    void SetUp() override {
        server_->set_reply_delay("/2/guest/page", 0);
        server_->set_reply("/2/guest/page", read_fixture("weibo_hot.json"));
    }
    void TearDown() override {
        window_.reset();
        ui::close_tip();
        ASSERT_TRUE(wait_for_workers(kGenerousWaitMs));
        QCoreApplication::processEvents();
    }
    void open_main_window(bool history) {
        MainWindowOptions options;
        options.settings_file = folder_ / "config" / "newqz.ini";
        options.endpoints = server_->endpoints();
        if (history) options.history_file = history_file_;
        window_ = std::make_unique<MainWindow>(state_, taskbar_, options);
        window_->show();
        // The wait ends once the main window has no fill pending, so its list holds rows before
        // the test looks at them.
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return !window_->fills().fill_waiting(); }, kGenerousWaitMs));
    }
    void click_settings_link() {
        // Opening the settings window first makes its trend link exist to be clicked; the click
        // must create the main window's trend window.
        window_->open_settings_window();
        auto* link =
            window_->settings_window()->findChild<ui::SkinLabel*>(QStringLiteral("标签EX_趋势"));
        ASSERT_NE(link, nullptr);
        QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
        ASSERT_NE(window_->trend_window(), nullptr);
    }

    const std::filesystem::path history_file_ = folder_ / "config" / "history.sqlite";
    AppState state_;
    TaskbarHelper taskbar_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(TrendEntryTest, SettingsOpensTheWindowBareAndARowMenuShowsThatRowsTrend) {
    open_main_window(true);
    click_settings_link();
    TrendWindow* trends = window_->trend_window();
    EXPECT_TRUE(trends->isVisible());
    EXPECT_TRUE(trends->topic().empty());

    auto* list = window_->findChild<ui::SkinList*>(QStringLiteral("超级列表框EX_热点列表"));
    ASSERT_NE(list, nullptr);
    ASSERT_GT(list->item_count(), 3);
    const int row = 2;
    const std::string title = ui::text_from_qstring(list->item_title(row, 1));
    const QPoint at = list->row_rect(row).center();
    // The event carries the row's centre in viewport coordinates and its global position.
    // sendEvent delivers it synchronously, so the row is already selected when it returns.
    QContextMenuEvent right_click(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(list->viewport(), &right_click);
    EXPECT_EQ(list->selected_row(), row);
    auto* menu = window_->findChild<QMenu*>(QStringLiteral("菜单_热点"));
    ASSERT_NE(menu, nullptr);
    auto* entry = menu->findChild<QAction*>(QStringLiteral("菜单项_趋势"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), QStringLiteral("趋势"));
    // Triggering the menu entry must retarget the existing trend window rather than create a
    // second one.
    entry->trigger();

    // The same window, now on that row's title; once the writer has the
    // fill, its chart shows Weibo.
    EXPECT_EQ(window_->trend_window(), trends);
    EXPECT_EQ(trends->topic(), title);
    // The history writer may not have stored the fill yet, so each try reloads the window and
    // waits for its chart before checking again.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (trends->chart()->showing_chart()) return true;
            trends->reload();
            QSignalSpy charted(trends, &TrendWindow::topic_loaded);
            return charted.wait(kGenerousWaitMs) && trends->chart()->showing_chart();
        },
        kGenerousWaitMs));
    ASSERT_EQ(trends->chart()->legend().size(), 1);
    EXPECT_TRUE(trends->chart()->legend()[0].startsWith(QStringLiteral("微博")));
}

TEST_F(TrendEntryTest, WithHistoryOffTheWindowSaysSo) {
    open_main_window(false);
    click_settings_link();
    EXPECT_EQ(window_->trend_window()->history_state(), HistoryFileState::off);
    EXPECT_TRUE(
        window_->trend_window()->chart()->message().contains(QStringLiteral("历史记录已关闭")));
    // With history off, neither the main window nor the trend window may create the history file
    // under the config folder.
    EXPECT_FALSE(std::filesystem::exists(history_file_));
}

}  // namespace
}  // namespace velmora
