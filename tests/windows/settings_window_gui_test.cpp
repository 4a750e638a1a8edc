// The settings window on the offscreen platform, opened from a real main
// window and driven through its controls, found by their design names.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/settings_cipher.h"
#include "data/program_text.h"
#include "hotlist/fill_runner_qt.h"
#include "platform/desktop_qt.h"
#include "platform/shell_open.h"
#include "platform/worker_threads.h"
#include "support/sample_server_suite.h"
#include "support/temp_folder.h"
#include "ui/skin_control.h"
#include "ui/skin_edit.h"
#include "ui/skin_group_box.h"
#include "ui/skin_image_button.h"
#include "ui/skin_list.h"
#include "ui/skin_slider.h"
#include "ui/skin_style.h"
#include "ui/skin_switch.h"
#include "ui/skin_tab_button.h"
#include "ui/text_bridge.h"
#include "ui/tip_box.h"
#include "windows/main_window.h"
#include "windows/settings_window.h"

namespace velmora {
namespace {

constexpr int kGenerousWaitMs = 60000;  // only so a broken build cannot hang
const QString kCaption = QStringLiteral("信息：");
const QString kKeywordTitle = QStringLiteral("关键词监控(多条关键词用中文逗号隔开)");
const QString kKeywordRunningTitle = QStringLiteral("关键词监控(运行中)");

struct Message {
    QString text;
    QString caption;
};

class SettingsWindowTest : public WithTempFolder<SampleServerSuite> {
  protected:
    void SetUp() override {
        server_->set_reply("/2/guest/page", read_fixture("weibo_hot.json"));
        settings_file_ = folder_ / "config" / "newqz.ini";
        set_address_opener([](const std::string&) {});
        SettingsWindow::set_message_sink([this](const QString& text, const QString& caption) {
            messages_.push_back({text, caption});
        });
        SettingsWindow::set_folder_chooser([this](QWidget*, const QString& prompt) {
            prompts_.push_back(prompt);
            return folder_answer_;
        });
    }
    void TearDown() override {
        window_.reset();
        ui::close_tip();
        ASSERT_TRUE(wait_for_workers(kGenerousWaitMs));
        QCoreApplication::processEvents();
        SettingsWindow::set_message_sink({});
        SettingsWindow::set_folder_chooser({});
        set_address_opener({});
    }

    void write_settings_line(const std::string& utf8_line) {
        std::filesystem::create_directories(settings_file_.parent_path());
        std::ofstream(settings_file_, std::ios::binary)
            << SettingsCipher::encipher(gbk_from_utf8(utf8_line));
    }
    void open_main_window() {
        MainWindowOptions options;
        options.settings_file = settings_file_;
        options.endpoints = server_->endpoints();
        window_ = std::make_unique<MainWindow>(state_, taskbar_, options);
        window_->show();
        ASSERT_TRUE(
            QTest::qWaitFor([this] { return !window_->fills().fill_waiting(); }, kGenerousWaitMs));
    }
    // Opens the settings window the way the settings button does.
    QWidget* open_settings() {
        window_->open_settings_window();
        settings_ = window_->settings_window();
        EXPECT_NE(qobject_cast<SettingsWindow*>(settings_.data()), nullptr);
        return settings_;
    }
    // Closes it with its close button and lets the deferred deletion run.
    void close_settings() {
        QTest::mouseClick(control<ui::SkinImageButton>("按钮EX_关闭"), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(settings_.isNull());
        EXPECT_EQ(window_->settings_window(), nullptr);
    }
    void reopen_settings() {
        close_settings();
        open_settings();
    }

    template <typename T>
    T* control(const char* name) {
        T* found = settings_ ? settings_->findChild<T*>(QString::fromUtf8(name))
                             : static_cast<T*>(nullptr);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    ui::SkinSwitch* toggle(const char* name) { return control<ui::SkinSwitch>(name); }
    ui::SkinEdit* edit(const char* name) { return control<ui::SkinEdit>(name); }
    void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }
    void click_into(ui::SkinEdit* box) {
        QTest::mouseClick(box->line_edit(), Qt::LeftButton, {}, QPoint(5, 5));
    }
    // Key presses carrying the text, one per character (QTest's key clicks
    // take ASCII only).
    void type(ui::SkinEdit* box, const QString& text) {
        for (const QChar character : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
            QCoreApplication::sendEvent(box->line_edit(), &press);
        }
    }
    void type_into(ui::SkinEdit* box, const QString& text) {
        box->line_edit()->selectAll();
        type(box, text);
    }
    // The texts of the messages shown so far, all of which carry "信息：".
    std::vector<QString> message_texts() {
        std::vector<QString> texts;
        for (const Message& message : messages_) {
            EXPECT_EQ(message.caption, kCaption);
            texts.push_back(message.text);
        }
        return texts;
    }
    // Opacities of the main window's skin, four tabs and the list behind.
    std::vector<int> main_window_opacities() {
        std::vector<int> values;
        for (const char* name : {"窗口EX1", "超级按钮EX_微博", "超级按钮EX_百度", "超级按钮EX_头条",
                                 "超级按钮EX_抖音"}) {
            auto* found = window_->findChild<ui::SkinControl*>(QString::fromUtf8(name));
            EXPECT_NE(found, nullptr) << name;
            values.push_back(found ? found->opacity() : -1);
        }
        auto* behind = window_->findChild<ui::SkinList*>(QStringLiteral("超级列表框EX_热点列表1"));
        EXPECT_NE(behind, nullptr);
        values.push_back(behind ? behind->opacity() : -1);
        return values;
    }

    std::filesystem::path settings_file_;
    AppState state_;
    TaskbarHelper taskbar_;
    std::unique_ptr<MainWindow> window_;
    QPointer<QWidget> settings_;
    std::vector<Message> messages_;
    std::vector<QString> prompts_;
    QString folder_answer_;
};

TEST_F(SettingsWindowTest, FirstOpeningShowsTheDesignStateAndASecondOpeningOnlyFocuses) {
    open_main_window();
    QWidget* window = open_settings();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // Beside the main window, not over its list; no taskbar entry of its own.
    EXPECT_EQ(window->size(), QSize(380, 401));
    EXPECT_FALSE(window->geometry().intersects(window_->geometry()));
    EXPECT_EQ(window->y(), window_->y());
    EXPECT_FALSE(TaskbarHelper::has_tab(window));
    EXPECT_EQ(window->parentWidget(), window_.get());
    EXPECT_FALSE(window->isModal());
    EXPECT_FALSE(is_topmost(window_.get()));
    EXPECT_EQ(window->windowTitle(), QString());  // task switchers show no caption
    EXPECT_EQ(window->accessibleName(), QStringLiteral("设置"));

    EXPECT_EQ(control<ui::SkinSlider>("滑块条EX1")->position(), 100);
    for (const char* name :
         {"滑动按钮EX1", "滑动按钮EX2", "滑动按钮EX3", "滑动按钮EX4", "滑动按钮EX5"})
        EXPECT_EQ(toggle(name)->state(), 0) << name;
    EXPECT_EQ(toggle("滑动按钮EX6")->state(), 1);
    const std::pair<const char*, const char*> boxes[] = {{"编辑框EX1", "60"},
                                                         {"编辑框EX2", "请输入关键词"},
                                                         {"编辑框EX3", "10"},
                                                         {"编辑框EX4", "请选择保存目录"}};
    for (const auto& [name, text] : boxes) {
        EXPECT_EQ(edit(name)->text(), QString::fromUtf8(text)) << name;
        EXPECT_TRUE(edit(name)->isEnabled()) << name;
    }
    EXPECT_EQ(control<ui::SkinGroupBox>("分组框EX3")->title(), kKeywordTitle);
    // The box sits inside its group at the design position.
    EXPECT_EQ(edit("编辑框EX4")->geometry(), QRect(98, 25, 152, 32));
    EXPECT_EQ(edit("编辑框EX4")->parentWidget(), control<ui::SkinGroupBox>("分组框EX4"));

    // The close button has the title buttons' tip.
    QEnterEvent enter(QPointF(8, 8), QPointF(8, 8), QPointF(8, 8));
    QCoreApplication::sendEvent(control<ui::SkinImageButton>("按钮EX_关闭"), &enter);
    EXPECT_EQ(ui::tip_text(), QStringLiteral("关闭"));

    window_->open_settings_window();
    EXPECT_EQ(window_->settings_window(), window);
    EXPECT_EQ(window_->findChildren<SettingsWindow*>().size(), 1);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(SettingsWindowTest, StoredSettingsFillTheControlsAndLockRunningValues) {
    write_settings_line("3|真|45|真|华为，小米|128|假|真|真|/tmp/lists|5|真|假");
    open_main_window();
    open_settings();
    // 128 × 100 / 255 truncates to 50; opening the window changes nothing.
    EXPECT_EQ(control<ui::SkinSlider>("滑块条EX1")->position(), 50);
    EXPECT_EQ(state_.window_alpha, 128);
    EXPECT_EQ(toggle("滑动按钮EX3")->state(), 1);
    EXPECT_EQ(toggle("滑动按钮EX5")->state(), 1);
    EXPECT_EQ(toggle("滑动按钮EX6")->state(), 0);

    EXPECT_EQ(toggle("滑动按钮EX2")->state(), 1);
    EXPECT_EQ(edit("编辑框EX2")->text(), QStringLiteral("华为，小米"));
    EXPECT_EQ(control<ui::SkinGroupBox>("分组框EX3")->title(), kKeywordRunningTitle);

    EXPECT_EQ(toggle("滑动按钮EX1")->state(), 1);
    EXPECT_EQ(edit("编辑框EX1")->text(), QStringLiteral("45"));

    EXPECT_EQ(toggle("滑动按钮EX4")->state(), 1);
    EXPECT_EQ(edit("编辑框EX3")->text(), QStringLiteral("5"));
    EXPECT_EQ(edit("编辑框EX4")->text(), QStringLiteral("/tmp/lists"));
    EXPECT_EQ(state_.auto_save_minutes, 5);

    for (const char* name : {"编辑框EX1", "编辑框EX2", "编辑框EX3", "编辑框EX4"}) {
        ui::SkinEdit* box = edit(name);
        EXPECT_FALSE(box->isEnabled()) << name;
        const QString before = box->text();
        click_into(box);
        type(box, QStringLiteral("9"));
        EXPECT_EQ(box->text(), before) << name;
    }
    EXPECT_TRUE(prompts_.empty());
    EXPECT_EQ(state_.auto_save_minutes, 5);
}

TEST_F(SettingsWindowTest, AutoRefreshNeedsThirtySecondsAndReadsTheLeadingNumber) {
    open_main_window();
    open_settings();
    struct Case {
        const char* text;
        int seconds;  // 0: refused
    };
    const Case cases[] = {{"29", 0}, {"30", 30}, {"45abc", 45}, {"abc", 0}, {"", 0}, {"-40", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        messages_.clear();
        ui::SkinEdit* box = edit("编辑框EX1");
        ui::SkinSwitch* on_off = toggle("滑动按钮EX1");
        box->set_text(QString::fromUtf8(c.text));
        click(on_off);
        if (c.seconds == 0) {
            EXPECT_EQ(message_texts(),
                      std::vector<QString>{QStringLiteral("开启自动刷新不可小于30秒")});
            EXPECT_EQ(on_off->state(), 0);
            EXPECT_FALSE(state_.auto_refresh);
            EXPECT_EQ(state_.auto_refresh_seconds, 0);
            EXPECT_FALSE(window_->refresh_timer().isActive());
            EXPECT_TRUE(box->isEnabled());
            continue;
        }
        EXPECT_TRUE(messages_.empty());
        EXPECT_EQ(on_off->state(), 1);
        EXPECT_TRUE(state_.auto_refresh);
        EXPECT_EQ(state_.auto_refresh_seconds, c.seconds);
        EXPECT_TRUE(window_->refresh_timer().isActive());
        EXPECT_EQ(window_->refresh_timer().interval(), c.seconds * 1000);
        EXPECT_FALSE(box->isEnabled());

        // A reopened window shows the running interval, locked.
        reopen_settings();
        EXPECT_EQ(toggle("滑动按钮EX1")->state(), 1);
        EXPECT_EQ(edit("编辑框EX1")->text(), QString::number(c.seconds));
        EXPECT_FALSE(edit("编辑框EX1")->isEnabled());

        // Off: timer stopped, interval forgotten, box unlocked.
        click(toggle("滑动按钮EX1"));
        EXPECT_EQ(toggle("滑动按钮EX1")->state(), 0);
        EXPECT_FALSE(state_.auto_refresh);
        EXPECT_EQ(state_.auto_refresh_seconds, 0);
        EXPECT_FALSE(window_->refresh_timer().isActive());
        EXPECT_TRUE(edit("编辑框EX1")->isEnabled());
    }
}

TEST_F(SettingsWindowTest, KeywordWatchNeedsKeywordsAndTheBoxClearsOnAClick) {
    open_main_window();
    open_settings();
    ui::SkinEdit* box = edit("编辑框EX2");
    ui::SkinSwitch* on_off = toggle("滑动按钮EX2");
    auto* group = control<ui::SkinGroupBox>("分组框EX3");

    click(on_off);
    EXPECT_EQ(message_texts(), std::vector<QString>{QStringLiteral("请输入关键字在开启监控")});
    EXPECT_EQ(on_off->state(), 0);
    EXPECT_FALSE(state_.keyword_watch);

    click_into(box);
    EXPECT_EQ(box->text(), QString());
    type(box, QStringLiteral("华为，小米"));
    click(on_off);
    EXPECT_EQ(messages_.size(), 1u);
    EXPECT_EQ(on_off->state(), 1);
    EXPECT_TRUE(state_.keyword_watch);
    EXPECT_EQ(state_.keywords, VELMORA_GBK("华为，小米"));
    EXPECT_FALSE(box->isEnabled());
    EXPECT_EQ(group->title(), kKeywordRunningTitle);
    click_into(box);  // locked: no clearing
    EXPECT_EQ(box->text(), QStringLiteral("华为，小米"));

    click(on_off);
    EXPECT_EQ(on_off->state(), 0);
    EXPECT_FALSE(state_.keyword_watch);
    EXPECT_EQ(state_.keywords, VELMORA_GBK("华为，小米"));
    EXPECT_TRUE(box->isEnabled());
    EXPECT_EQ(group->title(), kKeywordTitle);

    // Cleared after switching off, or holding only commas, the box has no
    // keyword: it would highlight (and alert on) every row, so it is refused
    // as a missing keyword; the last watched keywords stay.
    const QString missing = QStringLiteral("请输入关键字在开启监控");
    for (const QString& text : {QString(), QStringLiteral("，"), QStringLiteral("，，")}) {
        click_into(box);
        type(box, text);
        click(on_off);
        EXPECT_EQ(messages_.back().text, missing) << text.toStdString();
        EXPECT_EQ(on_off->state(), 0);
        EXPECT_FALSE(state_.keyword_watch);
        EXPECT_EQ(state_.keywords, VELMORA_GBK("华为，小米"));
    }
    EXPECT_EQ(messages_.size(), 4u);
    // One piece is enough.
    click_into(box);
    type(box, QStringLiteral("，华为"));
    click(on_off);
    EXPECT_EQ(messages_.size(), 4u);
    EXPECT_TRUE(state_.keyword_watch);
    EXPECT_EQ(state_.keywords, VELMORA_GBK("，华为"));
}

TEST_F(SettingsWindowTest, KeywordsWithTheFieldSeparatorAreRefused) {
    open_main_window();
    open_settings();
    click_into(edit("编辑框EX2"));
    type(edit("编辑框EX2"), QStringLiteral("苹果|香蕉"));
    click(toggle("滑动按钮EX2"));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].caption, kCaption);
    EXPECT_TRUE(messages_[0].text.contains(QStringLiteral("|")));
    EXPECT_EQ(toggle("滑动按钮EX2")->state(), 0);
    EXPECT_FALSE(state_.keyword_watch);
    EXPECT_EQ(state_.keywords, "");
    EXPECT_TRUE(edit("编辑框EX2")->isEnabled());
}

TEST_F(SettingsWindowTest, OverLongKeywordsAreRefusedWholeAndStoredOnesCutAtAComma) {
    // 20000 pieces "ab，" make 60000 characters, far beyond the box's 32767.
    QString pieces;
    for (int i = 0; i < 20000; ++i) pieces += QStringLiteral("ab，");
    pieces += QStringLiteral("abc");

    open_main_window();
    open_settings();
    click_into(edit("编辑框EX2"));
    edit("编辑框EX2")->line_edit()->insert(pieces);  // as a paste does
    EXPECT_EQ(edit("编辑框EX2")->text(), pieces);    // nothing cut silently
    click(toggle("滑动按钮EX2"));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_TRUE(messages_[0].text.contains(QStringLiteral("过长")));
    EXPECT_EQ(toggle("滑动按钮EX2")->state(), 0);
    EXPECT_FALSE(state_.keyword_watch);

    // A watch stored with such a text shows whole pieces only, and switching
    // it off and on again watches those.
    close_settings();
    window_.reset();
    write_settings_line("1|假|0|真|" + pieces.toStdString() + "|255|假|假|假||10|假|真");
    open_main_window();
    ASSERT_TRUE(state_.keyword_watch);
    open_settings();
    const QString shown = edit("编辑框EX2")->text();
    EXPECT_LE(shown.size(), 32767);
    EXPECT_GT(shown.size(), 32000);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("ab"))) << shown.right(8).toStdString();
    EXPECT_TRUE(pieces.startsWith(shown + QStringLiteral("，")));
    click(toggle("滑动按钮EX2"));
    click(toggle("滑动按钮EX2"));
    EXPECT_TRUE(state_.keyword_watch);
    EXPECT_EQ(ui::qstring_from_text(state_.keywords), shown);
    EXPECT_EQ(messages_.size(), 1u);
}

// What a shown message box looks like.
struct BoxLook {
    QColor background;
    QColor text;
    QString style_sheet;
    QSize button;
    bool operator==(const BoxLook&) const = default;
};

BoxLook look_of_next_box(const std::function<void()>& open) {
    BoxLook look;
    // Looks until the box runs (the timed box first processes events while
    // it looks for its owner).
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&look, &poll] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        poll.stop();
        look.background = box->palette().color(QPalette::Window);
        look.text = box->palette().color(QPalette::WindowText);
        look.style_sheet = box->styleSheet();
        look.button = box->buttons().value(0)->size();
        box->done(0);
    });
    poll.start(10);
    open();
    return look;
}

TEST_F(SettingsWindowTest, EveryMessageBoxHasTheSkinsLookAndReadableButtons) {
    open_main_window();  // a dark owner for the timed box
    SettingsWindow::set_message_sink({});
    open_settings();
    // The keyword switch with the box still showing its prompt: a message.
    const BoxLook settings = look_of_next_box([this] { click(toggle("滑动按钮EX2")); });
    const BoxLook timed = look_of_next_box([] {
        timed_message_box(QStringLiteral("您未选择 已完成阅读"), QStringLiteral("提醒！"), 0, -1);
    });
    EXPECT_EQ(settings, timed);
    EXPECT_EQ(settings.background, ui::color_of_argb(ui::skin::kPanelTop));
    EXPECT_EQ(settings.text, ui::color_of_argb(ui::skin::kText));
    EXPECT_GE(settings.button.width(), 72);
    EXPECT_GE(settings.button.height(), 26);
}

TEST_F(SettingsWindowTest, ASwitchStartedFromTheFileCanAlwaysBeSwitchedOff) {
    // Watch and auto save on, with texts a click could never have switched on.
    write_settings_line("1|假|0|真|请输入关键词|255|假|假|真||10|假|真");
    open_main_window();
    open_settings();
    click(toggle("滑动按钮EX2"));
    EXPECT_EQ(toggle("滑动按钮EX2")->state(), 0);
    EXPECT_FALSE(state_.keyword_watch);
    click(toggle("滑动按钮EX4"));
    EXPECT_EQ(toggle("滑动按钮EX4")->state(), 0);
    EXPECT_FALSE(state_.auto_save);
    EXPECT_FALSE(window_->save_timer().isActive());
    EXPECT_TRUE(messages_.empty());
}

TEST_F(SettingsWindowTest, TheSliderSetsTheMainWindowsOpacity) {
    open_main_window();
    open_settings();
    auto* slider = control<ui::SkinSlider>("滑块条EX1");
    struct Case {
        Qt::Key key;
        int presses;
        int alpha;
    };
    // Home → 0, five pages up → 50, End → 100.
    const Case cases[] = {{Qt::Key_Home, 1, 0}, {Qt::Key_PageUp, 5, 127}, {Qt::Key_End, 1, 255}};
    for (const Case& c : cases) {
        for (int i = 0; i < c.presses; ++i) QTest::keyClick(slider, c.key);
        EXPECT_EQ(state_.window_alpha, c.alpha);
        EXPECT_EQ(main_window_opacities(), std::vector<int>(6, c.alpha));
    }

    reopen_settings();
    EXPECT_EQ(control<ui::SkinSlider>("滑块条EX1")->position(), 100);
    state_.window_alpha = 128;
    reopen_settings();
    EXPECT_EQ(control<ui::SkinSlider>("滑块条EX1")->position(), 50);
    EXPECT_EQ(state_.window_alpha, 128);
}

TEST_F(SettingsWindowTest, AutoSaveNeedsAFolderAndLocksItsBoxes) {
    open_main_window();
    open_settings();
    ui::SkinSwitch* on_off = toggle("滑动按钮EX4");
    ui::SkinEdit* minutes = edit("编辑框EX3");
    ui::SkinEdit* folder = edit("编辑框EX4");
    const QString refused = QStringLiteral("请选择保存目录在开启！");

    click(on_off);  // the design text is no folder
    EXPECT_EQ(message_texts(), std::vector<QString>{refused});
    EXPECT_EQ(on_off->state(), 0);

    // A cancelled dialog empties the box and the folder; still refused.
    click_into(folder);
    EXPECT_EQ(prompts_, std::vector<QString>{QStringLiteral("请选择保存目录")});
    EXPECT_EQ(folder->text(), QString());
    EXPECT_EQ(state_.save_folder, "");
    click(on_off);
    EXPECT_EQ(message_texts(), (std::vector<QString>{refused, refused}));
    EXPECT_FALSE(state_.auto_save);

    folder_answer_ = QStringLiteral("/srv/热搜存档");
    click_into(folder);
    EXPECT_EQ(folder->text(), folder_answer_);
    EXPECT_EQ(state_.save_folder, VELMORA_GBK("/srv/热搜存档"));
    // The folder is chosen, never typed.
    type(folder, QStringLiteral("x"));
    EXPECT_EQ(folder->text(), folder_answer_);

    type_into(minutes, QStringLiteral("3分钟"));
    EXPECT_EQ(state_.auto_save_minutes, 3);
    click(on_off);
    EXPECT_EQ(messages_.size(), 2u);
    EXPECT_EQ(on_off->state(), 1);
    EXPECT_TRUE(state_.auto_save);
    EXPECT_TRUE(window_->save_timer().isActive());
    EXPECT_EQ(window_->save_timer().interval(), 3 * 60000);
    EXPECT_FALSE(minutes->isEnabled());
    EXPECT_FALSE(folder->isEnabled());
    click_into(folder);
    type(minutes, QStringLiteral("7"));
    EXPECT_EQ(prompts_.size(), 2u);
    EXPECT_EQ(state_.auto_save_minutes, 3);

    click(on_off);
    EXPECT_EQ(on_off->state(), 0);
    EXPECT_FALSE(state_.auto_save);
    EXPECT_FALSE(window_->save_timer().isActive());
    EXPECT_TRUE(minutes->isEnabled());
    EXPECT_TRUE(folder->isEnabled());

    // An interval no timer can keep is refused like a short refresh: the
    // switch stays off (it once showed on and never saved).
    const QString bad_interval = QStringLiteral("开启自动保存间隔须为1到35791分钟");
    for (const QString& text : {QStringLiteral("abc"), QStringLiteral("0"), QStringLiteral("-5"),
                                QStringLiteral("35792"), QStringLiteral("99999999999")}) {
        type_into(minutes, text);
        click(on_off);
        EXPECT_EQ(messages_.back().text, bad_interval) << text.toStdString();
        EXPECT_EQ(on_off->state(), 0) << text.toStdString();
        EXPECT_FALSE(state_.auto_save) << text.toStdString();
        EXPECT_FALSE(window_->save_timer().isActive());
        EXPECT_TRUE(minutes->isEnabled());
    }
    EXPECT_EQ(messages_.size(), 7u);
    // Both ends of the range are kept.
    for (const int kept : {35791, 1}) {
        type_into(minutes, QString::number(kept));
        click(on_off);
        EXPECT_EQ(on_off->state(), 1);
        EXPECT_EQ(window_->save_timer().interval(), kept * 60000);
        click(on_off);
    }
    EXPECT_EQ(messages_.size(), 7u);
}

TEST_F(SettingsWindowTest, AFolderThatCannotBeStoredIsRefused) {
    open_main_window();
    open_settings();
    folder_answer_ = QStringLiteral("/srv/lists");
    click_into(edit("编辑框EX4"));
    for (const QString& bad : {QStringLiteral("/srv/a|b"), QStringLiteral("/srv/😀")}) {
        SCOPED_TRACE(bad.toStdString());
        messages_.clear();
        folder_answer_ = bad;
        click_into(edit("编辑框EX4"));
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_EQ(messages_[0].caption, kCaption);
        EXPECT_EQ(edit("编辑框EX4")->text(), QStringLiteral("/srv/lists"));
        EXPECT_EQ(state_.save_folder, "/srv/lists");
    }
}

TEST_F(SettingsWindowTest, EdgeHideAndTaskbarSwitchesApplyAtOnce) {
    open_main_window();
    open_settings();
    ui::SkinSwitch* edge = toggle("滑动按钮EX3");
    click(edge);
    EXPECT_EQ(edge->state(), 1);
    EXPECT_TRUE(state_.dock_at_edge);
    EXPECT_TRUE(window_->dock_timer().isActive());
    EXPECT_EQ(window_->dock_timer().interval(), 10);
    click(edge);
    EXPECT_EQ(edge->state(), 0);
    EXPECT_FALSE(state_.dock_at_edge);
    EXPECT_FALSE(window_->dock_timer().isActive());

    ui::SkinSwitch* taskbar = toggle("滑动按钮EX6");
    ASSERT_TRUE(TaskbarHelper::has_tab(window_.get()));
    click(taskbar);
    EXPECT_EQ(taskbar->state(), 0);
    EXPECT_FALSE(state_.show_in_taskbar);
    EXPECT_FALSE(TaskbarHelper::has_tab(window_.get()));
    click(taskbar);
    EXPECT_EQ(taskbar->state(), 1);
    EXPECT_TRUE(state_.show_in_taskbar);
    EXPECT_TRUE(TaskbarHelper::has_tab(window_.get()));
}

TEST_F(SettingsWindowTest, TopmostSwitchAndCloseButtonSetTheMainWindowsBand) {
    open_main_window();
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        open_settings();
        EXPECT_FALSE(is_topmost(window_.get()));  // opening takes it out of the band
        ui::SkinSwitch* topmost = toggle("滑动按钮EX5");
        click(topmost);
        EXPECT_EQ(topmost->state(), 1);
        EXPECT_TRUE(state_.always_on_top);
        EXPECT_TRUE(is_topmost(window_.get()));
        if (!on) {
            click(topmost);
            EXPECT_EQ(topmost->state(), 0);
            EXPECT_FALSE(state_.always_on_top);
            EXPECT_FALSE(is_topmost(window_.get()));
        }
        close_settings();
        EXPECT_EQ(is_topmost(window_.get()), on);
    }
    // The next opening takes it out of the band again; the switch shows on.
    open_settings();
    EXPECT_FALSE(is_topmost(window_.get()));
    EXPECT_EQ(toggle("滑动按钮EX5")->state(), 1);
}

TEST_F(SettingsWindowTest, ClosingTheMainWindowTakesTheSettingsWindowAlong) {
    open_main_window();
    open_settings();
    window_->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(settings_.isNull());
    EXPECT_TRUE(std::filesystem::exists(settings_file_));
}

}  // namespace
}  // namespace velmora
