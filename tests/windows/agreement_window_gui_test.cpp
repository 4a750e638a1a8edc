// The user agreement window on the offscreen platform: its controls by design
// name, the shipped text, accepting, declining and the reminder.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/first_run.h"
#include "data/program_text.h"
#include "launch/first_run_qt.h"
#include "platform/file_io.h"
#include "support/temp_folder.h"
#include "ui/text_bridge.h"
#include "windows/agreement_window.h"

namespace velmora {
namespace {

// This is an upper bound on waiting for exposure, not an expected delay.
constexpr int kGenerousWaitMs = 30000;  // only so a broken build cannot hang
// Registry path under which the store keeps the "Exoneration" value.
const std::string kKey = "Software\\Velmoraxt";

QCheckBox* read_box(QWidget& window) {
    // Looks the control up by its object name, and returns nullptr if no child has that name.
    return window.findChild<QCheckBox*>(QStringLiteral("选择框_确认已阅读"));
}
QPushButton* button(QWidget& window, const char* name) {
    return window.findChild<QPushButton*>(QString::fromUtf8(name));
}

// Runs `act` on the agreement window once a modal loop has shown it.
void when_agreement_shows(std::function<void(AgreementWindow&)> act) {
    // A zero-delay timer only fires once an event loop spins. Here that loop is the modal loop
    // started by run_agreement or check_first_run, so `act` sees the window while it is shown.
    // Only the first visible AgreementWindow is acted on. If none is visible, the test fails
    // instead of blocking.
    QTimer::singleShot(0, qApp, [act = std::move(act)]() mutable {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<AgreementWindow*>(widget);
            if (window && window->isVisible()) return act(*window);
        }
        ADD_FAILURE() << "no agreement window open";
    });
}

// Each test gets a RegistryStore file inside the temporary folder. Reminders are routed into a
// recorder, so no real message box blocks a click.
class AgreementWindowTest : public TempFolderTest {
  protected:
    void SetUp() override {
        store_ = std::make_unique<RegistryStore>(folder_ / "Velmora" / "registry.ini");
        // set_reminder_box hands back the box it replaces. That box is kept so TearDown can put it
        // back for later tests.
        previous_ = set_reminder_box([this](const QString& text, const QString& caption) {
            reminders_.emplace_back(text, caption);
        });
    }
    void TearDown() override {
        set_reminder_box(std::move(previous_));
        // The store is released before the base fixture tears down, so it is gone before the
        // temporary folder is.
        store_.reset();
    }

    // Reads an empty string when nothing was written.
    std::string exoneration() const { return store_->read_text(kKey, "Exoneration"); }

    std::unique_ptr<RegistryStore> store_;
    ReminderBox previous_;
    std::vector<std::pair<QString, QString>> reminders_;
};

TEST_F(AgreementWindowTest, PlainControlsUnderTheirDesignNames) {
    AgreementWindow window(*store_);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Oskaro软件用户协议"));
    EXPECT_TRUE(window.isModal());
    EXPECT_EQ(window.size(), QSize(375, 467));

    auto* title = window.findChild<QLabel*>(QStringLiteral("透明标签1"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Oskaro软件用户协议"));
    auto* box = window.findChild<QPlainTextEdit*>(QStringLiteral("编辑框_用户协议"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isReadOnly());
    EXPECT_EQ(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    ASSERT_NE(read_box(window), nullptr);
    EXPECT_EQ(read_box(window)->text(), QStringLiteral("已全部阅读完本协议"));
    EXPECT_FALSE(read_box(window)->isChecked());
    ASSERT_NE(button(window, "按钮_同意"), nullptr);
    EXPECT_EQ(button(window, "按钮_同意")->text(), QStringLiteral("同意本协议"));
    ASSERT_NE(button(window, "按钮_不同意"), nullptr);
    EXPECT_EQ(button(window, "按钮_不同意")->text(), QStringLiteral("不同意"));
}

TEST_F(AgreementWindowTest, TheBoxHoldsTheWholeAgreementInGbk) {
    AgreementWindow window(*store_);
    const QString text =
        window.findChild<QPlainTextEdit*>(QStringLiteral("编辑框_用户协议"))->toPlainText();
    // Without this check, two empty texts would pass the comparison below.
    ASSERT_FALSE(agreement_text().isEmpty());
    EXPECT_EQ(text.trimmed(), agreement_text().trimmed());

    // Every character survives GBK, and the size is that of the shipped text.
    const std::string gbk = ui::text_from_qstring(text);
    // Converting GBK back to UTF-8 must give the same text, so no character was lost in GBK.
    EXPECT_EQ(QString::fromUtf8(utf8_from_gbk(gbk).c_str()), text);
    // The bounds are in GBK bytes, where most characters take two bytes each.
    EXPECT_GT(gbk.size(), 10500u);
    EXPECT_LT(gbk.size(), 11600u);

    // The articles in order, each opening a line.
    qsizetype from = 0;
    for (const char* article :
         {"第一条", "第二条", "第三条", "第四条", "第五条", "第六条", "第七条", "第八条"}) {
        // Searching for a newline plus the heading, starting after the last match, checks the line
        // start and the order together.
        const qsizetype at = text.indexOf(QLatin1Char('\n') + QString::fromUtf8(article), from);
        EXPECT_GT(at, from) << article;
        // The position only moves on a match, so one missing article does not hide the checks for
        // the articles after it.
        if (at > from) from = at;
    }
    EXPECT_EQ(text.indexOf(QStringLiteral("第九条")), -1);
}

TEST_F(AgreementWindowTest, AcceptingWithTheBoxCheckedWritesTwoAndReturnsTrue) {
    when_agreement_shows([](AgreementWindow& window) {
        QTest::mouseClick(read_box(window), Qt::LeftButton);
        // The box is ticked first. Only then does agreeing write "2" without a reminder.
        QTest::mouseClick(button(window, "按钮_同意"), Qt::LeftButton);
    });
    EXPECT_TRUE(run_agreement(*store_));
    EXPECT_EQ(exoneration(), "2");
    EXPECT_TRUE(reminders_.empty());
}

TEST_F(AgreementWindowTest, AcceptingUncheckedOnlyRemindsEachTime) {
    bool still_open = false;
    when_agreement_shows([&](AgreementWindow& window) {
        QPushButton* agree = button(window, "按钮_同意");
        // With the recorder in place, each click returns as soon as the reminder is recorded. Two
        // clicks should give two reminders while the window stays open.
        QTest::mouseClick(agree, Qt::LeftButton);
        QTest::mouseClick(agree, Qt::LeftButton);
        // This is checked before the decline click, which ends the modal loop.
        still_open = window.isVisible() && !window.agreement_accepted();
        QTest::mouseClick(button(window, "按钮_不同意"), Qt::LeftButton);
    });
    EXPECT_FALSE(run_agreement(*store_));
    EXPECT_TRUE(still_open);
    ASSERT_EQ(reminders_.size(), 2u);
    for (const auto& [text, caption] : reminders_) {
        EXPECT_EQ(text, QStringLiteral("您未选择 已完成阅读"));
        EXPECT_EQ(caption, QStringLiteral("提醒！"));
    }
    EXPECT_EQ(exoneration(), "");
}

TEST_F(AgreementWindowTest, DecliningOrClosingReturnsFalseAndRecordsNothing) {
    const std::vector<std::pair<const char*, std::function<void(AgreementWindow&)>>> ways = {
        {"不同意",
         [](AgreementWindow& w) { QTest::mouseClick(button(w, "按钮_不同意"), Qt::LeftButton); }},
        // Checked but closed: only the button accepts.
        {"close box",
         [](AgreementWindow& w) {
             // Ticking the box and then closing must still count as declining.
             read_box(w)->setChecked(true);
             w.close();
         }},
    };
    for (const auto& [name, way] : ways) {
        SCOPED_TRACE(name);
        // Each loop pass schedules its own timer, because a single-shot timer fires only once.
        when_agreement_shows(way);
        EXPECT_FALSE(run_agreement(*store_));
        EXPECT_EQ(exoneration(), "");
    }
}

TEST_F(AgreementWindowTest, AFailedWriteStillLetsTheUserIn) {
    std::filesystem::create_directories(folder_);
    // A plain file sits where the store needs a directory, so writing registry.ini fails.
    std::ofstream(folder_ / "Velmora") << "in the way";
    when_agreement_shows([](AgreementWindow& window) {
        read_box(window)->setChecked(true);
        QTest::mouseClick(button(window, "按钮_同意"), Qt::LeftButton);
    });
    // Accepting still succeeds, and nothing is stored.
    EXPECT_TRUE(run_agreement(*store_));
    EXPECT_EQ(exoneration(), "");
}

TEST_F(AgreementWindowTest, TheAgreementShowsAtEveryStartUntilAccepted) {
    AppState state;
    state.software_name = "Velmora";
    int shown = 0;

    // First start, declined: the program must end.
    when_agreement_shows([&](AgreementWindow& window) {
        ++shown;
        window.close();
    });
    // Declining makes check_first_run return false. first_run_value is set anyway.
    EXPECT_FALSE(check_first_run(state, *store_));
    EXPECT_EQ(state.first_run_value, "2");
    EXPECT_FALSE(state.agreement_accepted);

    // Second start: the first-run value is set, yet the agreement shows again.
    when_agreement_shows([&](AgreementWindow& window) {
        ++shown;
        read_box(window)->setChecked(true);
        QTest::mouseClick(button(window, "按钮_同意"), Qt::LeftButton);
    });
    AppState second;
    second.software_name = "Velmora";
    // A set first-run value alone does not skip the agreement. Only an earlier acceptance does.
    EXPECT_TRUE(check_first_run(second, *store_));
    EXPECT_EQ(second.first_run_value, "2");
    EXPECT_TRUE(second.agreement_accepted);
    EXPECT_EQ(shown, 2);

    // Third start: accepted before, so no window (one that showed anyway
    // would be declined and fail the start).
    bool appeared = false;
    // If a window showed anyway, this watcher closes it. That declines the agreement and makes
    // check_first_run fail.
    QTimer::singleShot(0, qApp, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<AgreementWindow*>(widget);
                window && window->isVisible()) {
                appeared = true;
                window->close();
            }
        }
    });
    AppState third;
    third.software_name = "Velmora";
    EXPECT_TRUE(check_first_run(third, *store_));
    // If check_first_run never spun an event loop, the watcher has not run yet. Processing events
    // here makes it run before `appeared` is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(appeared);
    EXPECT_EQ(third.first_run_value, "2");
}

TEST_F(AgreementWindowTest, TheRealReminderClosesItself) {
    // The real reminder box from timed_reminder(100) is used, since the test presses nothing in
    // it.
    set_reminder_box(timed_reminder(100));
    AgreementWindow window(*store_);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kGenerousWaitMs));

    QString seen_text;
    QString seen_caption;
    bool only_ok = false;
    // Looks at the box from inside its own modal loop; nobody presses anything.
    QTimer::singleShot(0, qApp, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen_text = box->text();
            seen_caption = box->windowTitle();
            only_ok = box->standardButtons() == QMessageBox::Ok;
        }
    });
    // This click blocks until the reminder closes itself.
    QTest::mouseClick(button(window, "按钮_同意"), Qt::LeftButton);

    EXPECT_EQ(seen_text, QStringLiteral("您未选择 已完成阅读"));
    EXPECT_EQ(seen_caption, QStringLiteral("提醒！"));
    EXPECT_TRUE(only_ok);
    // Once the reminder is gone, the agreement window is the active modal widget again.
    EXPECT_EQ(QApplication::activeModalWidget(), &window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.agreement_accepted());
}

}  // namespace
}  // namespace velmora
