// The skinned controls on the offscreen platform: list operations, pointer
// and activation notifications, switch/slider/edit events, the tip box,
// opacity and painting.
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QToolTip>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/skin_control.h"
#include "ui/skin_edit.h"
#include "ui/skin_group_box.h"
#include "ui/skin_image_button.h"
#include "ui/skin_label.h"
#include "ui/skin_list.h"
#include "ui/skin_picture.h"
#include "ui/skin_slider.h"
#include "ui/skin_style.h"
#include "ui/skin_switch.h"
#include "ui/skin_tab_button.h"
#include "ui/skin_window_host.h"
#include "ui/tip_box.h"

namespace velmora::ui {
namespace {

constexpr int kGenerousWaitMs = 60000;  // only so a broken build cannot hang

QIcon solid_icon(const QColor& color) {
    QPixmap pixmap(14, 14);
    pixmap.fill(color);
    return QIcon(pixmap);
}

// A shown top-level window hosting the controls under test, so that pointer
// moves go through the window system path (enter/leave included).
class ShownWindow {
  public:
    ShownWindow() {
        window_.resize(400, 500);
        window_.move(100, 100);
    }
    QWidget* get() { return &window_; }
    bool show() {
        // The pointer starts outside the window whatever earlier tests did, so
        // that showing the window enters no control and the first move counts.
        QCursor::setPos(0, 0);
        QCoreApplication::processEvents();
        window_.show();
        window_.activateWindow();  // focus events need an active window
        return QTest::qWaitForWindowExposed(&window_) && QTest::qWaitForWindowActive(&window_);
    }
    // Moves the pointer to `point` of `widget` the way the platform does, so
    // that the window itself is entered and left too.
    void move_to(QWidget* widget, QPoint point) {
        QCursor::setPos(widget->mapToGlobal(point));
        QCoreApplication::processEvents();
    }

  private:
    QWidget window_;
};

// Records warnings Qt prints while a test paints.
class WarningCatcher {
  public:
    WarningCatcher() { previous_ = qInstallMessageHandler(&WarningCatcher::handle); }
    ~WarningCatcher() { qInstallMessageHandler(previous_); }
    static QStringList& caught() {
        static QStringList messages;
        return messages;
    }

  private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtDebugMsg && type != QtInfoMsg) caught() << message;
    }
    QtMessageHandler previous_;
};

// The hot list's shape: four columns, four pictures in column 0, five in 2.
class ListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const QFont font = skin_font(12);
        list_.insert_column("序号", 30, Qt::AlignCenter, font, 0xFFFFFFFF);
        list_.insert_column("内容", 220, Qt::AlignLeft | Qt::AlignVCenter, font, 0xFFFFFFFF);
        list_.insert_column("状态", 20, Qt::AlignCenter, font, 0xFFFFFFFF);
        list_.insert_column("内容", 0, Qt::AlignCenter, font, 0xFFFFFFFF);
        for (int i = 0; i < 4; ++i) rank_elements_.push_back(add_element(0, Qt::red));
        for (int i = 0; i < 5; ++i) state_elements_.push_back(add_element(2, Qt::blue));
        list_.resize(284, 424);
    }

    int add_element(int column, const QColor& color) {
        return list_.insert_element(column, QRect(6, 6, 14, 14), solid_icon(color));
    }
    void append_rows(int count) {
        for (int i = 0; i < count; ++i) {
            const int row = list_.insert_item(-1, 30);
            list_.set_item_title(row, 1, QStringLiteral("row %1").arg(row));
        }
    }

    SkinList list_;
    std::vector<int> rank_elements_;
    std::vector<int> state_elements_;
};

TEST_F(ListTest, ColumnsAndElementsAreNumberedInInsertionOrder) {
    EXPECT_EQ(list_.column_count(), 4);
    EXPECT_EQ(rank_elements_, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(state_elements_, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(list_.insert_element(4, QRect(0, 0, 14, 14), QIcon()), -1);
    EXPECT_EQ(list_.insert_element(-1, QRect(0, 0, 14, 14), QIcon()), -1);

    EXPECT_EQ(list_.column_width(1), 220);
    EXPECT_EQ(list_.column_width(3), 0);
    EXPECT_TRUE(list_.set_column_width(1, 196));
    EXPECT_EQ(list_.column_width(1), 196);
    EXPECT_EQ(list_.column_title(1), QStringLiteral("内容"));
    EXPECT_FALSE(list_.set_column_width(4, 10));
    EXPECT_EQ(list_.column_width(4), -1);
    EXPECT_EQ(list_.column_width(-1), -1);
    EXPECT_FALSE(list_.header_visible());
}

TEST_F(ListTest, RowsGetIndexesInOrderAndInsertingShiftsTheRest) {
    EXPECT_EQ(list_.insert_item(-1, 30), 0);
    EXPECT_EQ(list_.insert_item(-1, 30), 1);
    EXPECT_EQ(list_.insert_item(), 2);
    EXPECT_EQ(list_.item_count(), 3);
    for (int row = 0; row < 3; ++row) list_.set_item_title(row, 1, QString::number(row));

    EXPECT_EQ(list_.insert_item(1, 30), 1);
    EXPECT_EQ(list_.item_title(1, 1), QString());
    EXPECT_EQ(list_.item_title(2, 1), QStringLiteral("1"));
    EXPECT_EQ(list_.row_rect(2).top(), 60);
    EXPECT_EQ(list_.insert_item(99, 0), 4);  // out of range appends, default height
    EXPECT_EQ(list_.row_rect(4).height(), SkinList::kDefaultRowHeight);
}

TEST_F(ListTest, CellTextsAndColoursBelongToTheirCell) {
    append_rows(2);
    EXPECT_TRUE(list_.set_item_title(0, 0, QStringLiteral("4")));
    EXPECT_TRUE(list_.set_item_title(1, 3, QStringLiteral("描述")));
    EXPECT_TRUE(list_.set_item_font_color(0, 0, 0xFFFF8E17));
    EXPECT_TRUE(list_.set_item_font_color(1, 1, 0xFFBBBBBB));

    EXPECT_EQ(list_.item_title(0, 0), QStringLiteral("4"));
    EXPECT_EQ(list_.item_title(0, 1), QStringLiteral("row 0"));
    EXPECT_EQ(list_.item_title(1, 3), QStringLiteral("描述"));  // hidden column keeps its text
    EXPECT_EQ(list_.item_title(0, 3), QString());
    EXPECT_EQ(list_.item_font_color(0, 0), 0xFFFF8E17u);
    EXPECT_EQ(list_.item_font_color(1, 1), 0xFFBBBBBBu);
    EXPECT_EQ(list_.item_font_color(1, 0), skin::kListText);

    // Cells outside the rows or columns.
    const std::vector<std::pair<int, int>> outside = {{-1, 0}, {2, 0}, {0, 4}, {0, -1}};
    for (const auto& [row, column] : outside) {
        SCOPED_TRACE(::testing::Message() << row << "," << column);
        EXPECT_FALSE(list_.set_item_title(row, column, QStringLiteral("x")));
        EXPECT_FALSE(list_.set_item_font_color(row, column, 0xFF000000));
        EXPECT_EQ(list_.item_title(row, column), QString());
        EXPECT_EQ(list_.item_font_color(row, column), 0u);
    }
}

TEST_F(ListTest, ElementsAreShownPerRowAndColumn) {
    append_rows(3);
    for (int row = 0; row < 3; ++row)
        for (int element = 0; element < 4; ++element)
            EXPECT_FALSE(list_.element_visible(row, 0, element));

    // Row 0 shows rank picture 1, row 2 state picture 4; the same element
    // index in the other column and the other rows stays hidden.
    for (int element = 0; element < 4; ++element)
        EXPECT_TRUE(list_.set_element_visible(0, 0, element, element == 1));
    EXPECT_TRUE(list_.set_element_visible(2, 2, 4, true));
    EXPECT_TRUE(list_.element_visible(0, 0, 1));
    EXPECT_FALSE(list_.element_visible(0, 0, 0));
    EXPECT_FALSE(list_.element_visible(0, 2, 1));
    EXPECT_FALSE(list_.element_visible(1, 0, 1));
    EXPECT_TRUE(list_.element_visible(2, 2, 4));
    EXPECT_FALSE(list_.element_visible(2, 0, 4));

    EXPECT_TRUE(list_.set_element_visible(2, 2, 4, false));
    EXPECT_FALSE(list_.element_visible(2, 2, 4));

    // Elements that do not exist.
    EXPECT_FALSE(list_.set_element_visible(0, 0, 4, true));  // column 0 has four
    EXPECT_FALSE(list_.set_element_visible(0, 1, 0, true));  // column 1 has none
    EXPECT_FALSE(list_.set_element_visible(3, 0, 0, true));
    EXPECT_FALSE(list_.element_visible(0, 0, 4));
    EXPECT_FALSE(list_.element_visible(-1, 0, 0));
}

TEST_F(ListTest, DeletingRowsAndThenEveryRow) {
    append_rows(4);
    list_.set_element_visible(3, 0, 2, true);
    EXPECT_TRUE(list_.delete_item(1));
    EXPECT_EQ(list_.item_count(), 3);
    EXPECT_EQ(list_.item_title(1, 1), QStringLiteral("row 2"));
    EXPECT_TRUE(list_.element_visible(2, 0, 2));  // row 3 moved up with its picture
    EXPECT_EQ(list_.row_rect(2).top(), 60);
    EXPECT_FALSE(list_.delete_item(3));
    EXPECT_FALSE(list_.delete_item(-2));

    EXPECT_TRUE(list_.delete_item(-1));
    EXPECT_EQ(list_.item_count(), 0);
    EXPECT_TRUE(list_.delete_item(-1));  // an empty list stays empty

    // A fresh fill starts at index 0 with nothing left from the old rows.
    EXPECT_EQ(list_.insert_item(-1, 30), 0);
    EXPECT_EQ(list_.item_title(0, 1), QString());
    EXPECT_FALSE(list_.element_visible(0, 0, 2));
    EXPECT_EQ(list_.item_font_color(0, 1), skin::kListText);
}

TEST_F(ListTest, ColumnsAddedLaterReachExistingRows) {
    append_rows(1);
    const int column = list_.insert_column("extra", 40, Qt::AlignLeft, skin_font(9), 0xFFFFFFFF);
    const int element = list_.insert_element(column, QRect(0, 0, 10, 10), solid_icon(Qt::green));
    EXPECT_EQ(list_.item_font_color(0, column), skin::kListText);
    EXPECT_TRUE(list_.set_item_title(0, column, QStringLiteral("late")));
    EXPECT_TRUE(list_.set_element_visible(0, column, element, true));
    EXPECT_EQ(list_.item_title(0, column), QStringLiteral("late"));
    EXPECT_TRUE(list_.element_visible(0, column, element));
}

TEST_F(ListTest, ManyAppendedRowsScrollIntoView) {
    append_rows(500);
    ASSERT_EQ(list_.item_count(), 500);
    list_.scroll_to_row(499);
    const QRect last = list_.row_rect(499);
    EXPECT_TRUE(list_.viewport()->rect().contains(last)) << last.top();
    EXPECT_EQ(list_.row_at(last.center()), 499);
    EXPECT_FALSE(list_.grab().isNull());
}

// Pointer and activation notifications need a shown window.
class ShownListTest : public ListTest {
  protected:
    void SetUp() override {
        ListTest::SetUp();
        list_.setParent(window_.get());
        list_.move(10, 10);
        append_rows(5);
        ASSERT_TRUE(window_.show());
        QObject::connect(&list_, &SkinList::row_entered,
                         [this](int row) { events_.push_back("entered " + std::to_string(row)); });
        QObject::connect(&list_, &SkinList::row_left,
                         [this](int row) { events_.push_back("left " + std::to_string(row)); });
    }
    void TearDown() override { list_.setParent(nullptr); }

    ShownWindow window_;
    std::vector<std::string> events_;
};

TEST_F(ShownListTest, MovingFromRowToRowLeavesThenEnters) {
    window_.move_to(&list_, QPoint(200, 480));  // below the list, in the window
    window_.move_to(list_.viewport(), list_.row_rect(0).center());
    window_.move_to(list_.viewport(), list_.row_rect(0).center() + QPoint(20, 3));  // same row
    window_.move_to(list_.viewport(), list_.row_rect(1).center());
    window_.move_to(list_.viewport(), list_.row_rect(3).center());
    EXPECT_EQ(list_.hovered_row(), 3);
    // The empty part of the list below the last row is no row.
    window_.move_to(list_.viewport(), QPoint(100, list_.row_rect(4).bottom() + 40));
    window_.move_to(list_.viewport(), list_.row_rect(4).center());
    window_.move_to(&list_, QPoint(200, 480));  // out of the list
    EXPECT_EQ(events_, (std::vector<std::string>{"entered 0", "left 0", "entered 1", "left 1",
                                                 "entered 3", "left 3", "entered 4", "left 4"}));
    EXPECT_EQ(list_.hovered_row(), -1);
}

TEST_F(ShownListTest, ACutTitleShowsWholeAsTheCellsTooltip) {
    const QString whole =
        QStringLiteral("一个很长很长的标题，在窄窗口里放不下，只能显示开头的几个字");
    list_.set_item_title(1, 1, whole);
    list_.set_column_width(1, 120);
    const QPoint cut = list_.row_rect(1).center() + QPoint(-20, 0);  // in column 1
    const QPoint fits = list_.row_rect(0).center() + QPoint(-20, 0);
    EXPECT_EQ(list_.cut_text_at(cut), whole);
    EXPECT_EQ(list_.cut_text_at(fits), QString());  // "row 0" is shown whole
    EXPECT_EQ(list_.cut_text_at(QPoint(5, list_.row_rect(1).center().y())), QString());

    QHelpEvent help(QEvent::ToolTip, cut, list_.viewport()->mapToGlobal(cut));
    QCoreApplication::sendEvent(list_.viewport(), &help);
    EXPECT_EQ(QToolTip::text(), whole);
    QHelpEvent none(QEvent::ToolTip, fits, list_.viewport()->mapToGlobal(fits));
    QCoreApplication::sendEvent(list_.viewport(), &none);
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));

    // Wide enough, nothing is cut.
    list_.set_column_width(1, 2000);
    list_.resize(2100, 424);
    EXPECT_EQ(list_.cut_text_at(cut), QString());
}

TEST_F(ShownListTest, DeletingTheRowUnderThePointerLeavesIt) {
    window_.move_to(list_.viewport(), list_.row_rect(2).center());
    list_.delete_item(-1);
    EXPECT_EQ(events_, (std::vector<std::string>{"entered 2", "left 2"}));
    EXPECT_EQ(list_.hovered_row(), -1);
}

TEST_F(ShownListTest, DoubleClickOrEnterActivatesARow) {
    QSignalSpy activated(&list_, &SkinList::row_activated);
    QSignalSpy focus(&list_, &SkinList::focus_notified);
    QTest::mouseDClick(list_.viewport(), Qt::LeftButton, {}, list_.row_rect(2).center());
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.takeFirst().at(0).toInt(), 2);
    EXPECT_EQ(list_.selected_row(), 2);

    // Below the rows nothing is activated.
    QTest::mouseDClick(list_.viewport(), Qt::LeftButton, {},
                       QPoint(100, list_.row_rect(4).bottom() + 40));
    EXPECT_EQ(activated.count(), 0);

    // Focus elsewhere, then a click on a row brings it back to the list.
    QLineEdit elsewhere(window_.get());
    elsewhere.show();
    elsewhere.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return elsewhere.hasFocus(); }, kGenerousWaitMs));
    focus.clear();
    QTest::mouseClick(list_.viewport(), Qt::LeftButton, {}, list_.row_rect(1).center());
    EXPECT_TRUE(list_.hasFocus());
    ASSERT_FALSE(focus.isEmpty());
    EXPECT_EQ(focus.last().at(0).value<SkinList::Focus>(), SkinList::Focus::gained);
    elsewhere.setFocus();
    EXPECT_EQ(focus.last().at(0).value<SkinList::Focus>(), SkinList::Focus::lost);
    list_.set_focus();
    EXPECT_EQ(focus.last().at(0).toInt(), 1);
    QTest::keyClick(&list_, Qt::Key_Down);
    QTest::keyClick(&list_, Qt::Key_Return);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.takeFirst().at(0).toInt(), 2);
}

TEST(SkinControls, PointerEnterAndLeaveOfAControl) {
    ShownWindow window;
    SkinImageButton button(window.get());
    button.setGeometry(20, 20, 16, 16);
    ASSERT_TRUE(window.show());
    std::vector<std::string> events;
    QObject::connect(&button, &SkinControl::pointer_entered, [&] { events.push_back("in"); });
    QObject::connect(&button, &SkinControl::pointer_left, [&] { events.push_back("out"); });
    window.move_to(window.get(), QPoint(200, 200));
    window.move_to(&button, QPoint(8, 8));
    window.move_to(window.get(), QPoint(200, 200));
    EXPECT_EQ(events, (std::vector<std::string>{"in", "out"}));
}

TEST(SkinControls, ASwitchClickLeavesTheStateToItsHandler) {
    SkinSwitch toggle;
    toggle.resize(56, 24);
    QSignalSpy clicked(&toggle, &SkinControl::clicked);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(toggle.state(), 0);

    // A handler that flips it, as the settings window does.
    QObject::connect(&toggle, &SkinControl::clicked, [&] { toggle.set_state(1 - toggle.state()); });
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_EQ(toggle.state(), 1);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_EQ(toggle.state(), 0);
    toggle.set_state(7);
    EXPECT_EQ(toggle.state(), 1);

    // Released outside the switch: no click.
    QTest::mousePress(&toggle, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(&toggle, Qt::LeftButton, {}, QPoint(200, 10));
    EXPECT_EQ(clicked.count(), 3);
}

TEST(SkinControls, TheSliderReportsOnlyUserMoves) {
    SkinSlider slider;
    slider.resize(216, 16);
    QSignalSpy moved(&slider, &SkinSlider::position_changed);
    slider.set_position(40);
    EXPECT_EQ(slider.position(), 40);
    EXPECT_EQ(moved.count(), 0);

    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(215, 8));
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.takeFirst().at(0).toInt(), 100);
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(0, 8));
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.takeFirst().at(0).toInt(), 0);
    QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(108, 8));
    ASSERT_EQ(moved.count(), 1);
    EXPECT_NEAR(moved.takeFirst().at(0).toInt(), 50, 1);

    slider.set_position(30);
    QTest::keyClick(&slider, Qt::Key_Left);
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.takeFirst().at(0).toInt(), 29);
    slider.set_position(100);
    QTest::keyClick(&slider, Qt::Key_Right);  // already at the end: no move
    EXPECT_EQ(moved.count(), 0);

    slider.set_position(150);
    EXPECT_EQ(slider.position(), 100);
    slider.set_position(-3);
    EXPECT_EQ(slider.position(), 0);
}

TEST(SkinControls, AnEditBoxReportsClicksAndTextChanges) {
    SkinEdit edit(QStringLiteral("请输入关键词"), nullptr);
    edit.resize(152, 32);
    QSignalSpy clicked(&edit, &SkinControl::clicked);
    QSignalSpy changed(&edit, &SkinEdit::text_changed);

    QTest::mouseClick(edit.line_edit(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicked.count(), 1);
    edit.set_text(QString());
    QTest::keyClicks(edit.line_edit(), QStringLiteral("45"));
    EXPECT_EQ(edit.text(), QStringLiteral("45"));
    ASSERT_EQ(changed.count(), 3);
    EXPECT_EQ(changed.last().at(0).toString(), QStringLiteral("45"));

    // A disabled box is locked: no clicks, no typing.
    edit.setEnabled(false);
    QTest::mouseClick(edit.line_edit(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::keyClicks(edit.line_edit(), QStringLiteral("9"));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(edit.text(), QStringLiteral("45"));
}

TEST(SkinControls, LabelsAndButtonsReportClicks) {
    SkinLabel label(QStringLiteral("查看全部"), nullptr);
    label.resize(69, 16);
    SkinTabButton tab(QStringLiteral("百度热点"), nullptr);
    tab.resize(66, 32);
    SkinImageButton button;
    button.resize(16, 16);
    for (SkinControl* control : std::vector<SkinControl*>{&label, &tab, &button}) {
        QSignalSpy clicked(control, &SkinControl::clicked);
        QTest::mouseClick(control, Qt::LeftButton);
        EXPECT_EQ(clicked.count(), 1) << control->metaObject()->className();
    }
    // The active tab is disabled and takes no clicks; its colour is the caller's.
    tab.setEnabled(false);
    tab.set_text_color(0xFFFFFFFF);
    QSignalSpy clicked(&tab, &SkinControl::clicked);
    QTest::mouseClick(&tab, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(tab.text_color(), 0xFFFFFFFFu);
}

TEST(SkinControls, OpacityIsClampedToItsRange) {
    QWidget parent;
    std::vector<std::unique_ptr<SkinControl>> controls;
    controls.push_back(std::make_unique<SkinWindowHost>(&parent));
    controls.push_back(std::make_unique<SkinLabel>());
    controls.push_back(std::make_unique<SkinImageButton>());
    controls.push_back(std::make_unique<SkinTabButton>());
    controls.push_back(std::make_unique<SkinPicture>());
    controls.push_back(std::make_unique<SkinGroupBox>());
    controls.push_back(std::make_unique<SkinEdit>());
    controls.push_back(std::make_unique<SkinSwitch>());
    controls.push_back(std::make_unique<SkinSlider>());
    SkinList list;
    std::vector<std::pair<std::function<void(int)>, std::function<int()>>> targets;
    for (auto& control : controls)
        targets.emplace_back([c = control.get()](int v) { c->set_opacity(v); },
                             [c = control.get()] { return c->opacity(); });
    targets.emplace_back([&](int v) { list.set_opacity(v); }, [&] { return list.opacity(); });

    const std::vector<std::pair<int, int>> cases = {
        {-5, 0}, {999, 255}, {128, 128}, {0, 0}, {255, 255}};
    for (std::size_t i = 0; i < targets.size(); ++i) {
        EXPECT_EQ(targets[i].second(), 255) << "control " << i;
        for (const auto& [given, kept] : cases) {
            targets[i].first(given);
            EXPECT_EQ(targets[i].second(), kept) << "control " << i << " given " << given;
        }
    }
}

TEST(SkinControls, ColourConversionsRoundTrip) {
    const QColor tip_border = color_of_argb(0x574C4C4C);
    EXPECT_EQ(tip_border.alpha(), 0x57);
    EXPECT_EQ(tip_border.red(), 0x4C);
    EXPECT_EQ(argb_of_color(tip_border), 0x574C4C4Cu);
    EXPECT_EQ(argb_of_color(color_of_argb(0xFF6D7794)), 0xFF6D7794u);
    EXPECT_EQ(argb_of_color(QColor(255, 142, 23)), 0xFFFF8E17u);
    EXPECT_EQ(skin_font(12).pixelSize(), 16);
}

// ---- tip box

class TipTest : public ::testing::Test {
  protected:
    void TearDown() override {
        close_tip();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static void tip(const QString& text, int display_ms, int width_limit = 0) {
        pop_up_tip(text, 0xFF2C2C2C, 0xFFFFFFFF, skin_font(12), width_limit, 255, display_ms);
    }
};

TEST_F(TipTest, ATipShowsItsTextAndClosesAfterItsTime) {
    tip(QStringLiteral("设置"), 50);
    EXPECT_TRUE(tip_shown());
    EXPECT_EQ(tip_text(), QStringLiteral("设置"));
    EXPECT_TRUE(QTest::qWaitFor([] { return !tip_shown(); }, kGenerousWaitMs));
    EXPECT_EQ(tip_text(), QString());
}

TEST_F(TipTest, CloseTipAndReplacement) {
    tip(QStringLiteral("最小化"), 0);
    tip(QStringLiteral("关闭"), kGenerousWaitMs);
    EXPECT_EQ(tip_text(), QStringLiteral("关闭"));
    close_tip();
    EXPECT_FALSE(tip_shown());
    EXPECT_EQ(tip_text(), QString());
    close_tip();  // nothing open: no effect

    // A tip that has no time of its own stays until closed.
    tip(QStringLiteral("查看全部"), 0);
    QTest::qWait(100);
    EXPECT_TRUE(tip_shown());
}

TEST_F(TipTest, LongTextWrapsWithinTheWidthLimitAndStaysOnScreen) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    QCursor::setPos(area.bottomRight() - QPoint(2, 2));
    const QString text = QStringLiteral("百度热搜的描述文字很长很长，需要折成好几行才能放得下。") +
                         QStringLiteral("A long description in Latin letters as well.");
    pop_up_tip(text, 0xFFFFFFFF, 0xFF4C4C4C, skin_font(12), 300, 255, kGenerousWaitMs, 0x574C4C4C);
    const QRect wrapped = tip_geometry();
    EXPECT_LE(wrapped.width(), 300);
    EXPECT_GT(wrapped.height(), 2 * QFontMetrics(skin_font(12)).height());
    EXPECT_TRUE(area.contains(wrapped)) << wrapped.x() << "," << wrapped.y();

    tip(text, kGenerousWaitMs, 0);
    EXPECT_GT(tip_geometry().width(), 300);
    EXPECT_TRUE(area.contains(tip_geometry()));
}

// ---- painting

TEST(SkinPainting, EveryControlPaintsWithoutWarnings) {
    WarningCatcher catcher;
    WarningCatcher::caught().clear();

    QWidget window;
    window.resize(308, 542);
    auto* host = new SkinWindowHost(&window);
    auto* label = new SkinLabel(QStringLiteral("设置都会在关闭应用时保存"), &window);
    label->setGeometry(66, 28, 80, 14);  // too narrow: elided
    auto* button = new SkinImageButton(&window);
    button->set_icon(solid_icon(Qt::white));
    button->setGeometry(217, 20, 16, 16);
    auto* active = new SkinTabButton(QStringLiteral("新浪微博"), &window);
    active->setGeometry(12, 60, 66, 32);
    active->setEnabled(false);
    active->set_text_color(0xFFFFFFFF);
    auto* inactive = new SkinTabButton(QStringLiteral("百度热点"), &window);
    inactive->setGeometry(84, 60, 66, 32);
    auto* picture = new SkinPicture(&window);
    picture->set_pixmap(QPixmap(QSize(64, 32)));
    picture->setGeometry(289, 523, 14, 14);
    auto* group = new SkinGroupBox(QStringLiteral("自动刷新"), &window);
    group->setGeometry(10, 100, 288, 64);
    auto* edit = new SkinEdit(QStringLiteral("60"), group);
    edit->setGeometry(98, 22, 134, 32);
    auto* toggle = new SkinSwitch(group);
    toggle->setGeometry(240, 26, 56, 24);
    toggle->set_state(1);
    auto* slider = new SkinSlider(&window);
    slider->setGeometry(20, 170, 216, 16);
    slider->set_position(60);
    auto* list = new SkinList(&window);
    list->setGeometry(12, 200, 284, 200);
    list->set_header_visible(true);
    list->insert_column("序号", 30, Qt::AlignCenter, skin_font(12), 0xFFFFFFFF);
    list->insert_column("内容", 220, Qt::AlignLeft, skin_font(12), 0xFFFFFFFF);
    const int mark =
        list->insert_element(0, QRect(6, 6, 14, 14), solid_icon(QColor(0xF2, 0x6D, 0x5F)));
    for (int i = 0; i < 20; ++i) {
        const int row = list->insert_item();
        list->set_item_title(
            row, 1, QStringLiteral("一条很长很长很长很长很长很长很长的热搜标题 %1").arg(i));
        list->set_item_font_color(row, 1, i == 2 ? 0xFFFF8E17 : 0xFFBBBBBB);
    }
    list->set_element_visible(0, 0, mark, true);
    list->set_selected_row(1);

    const std::vector<QWidget*> controls = {host,  label, button, active, inactive, picture,
                                            group, edit,  toggle, slider, list};
    for (QWidget* control : controls) {
        const QPixmap grabbed = control->grab();
        EXPECT_FALSE(grabbed.isNull()) << control->metaObject()->className();
        EXPECT_EQ(grabbed.devicePixelRatio(), 1.0);
    }
    // The whole panel at a pixel ratio of 2.
    QPixmap sharp(window.size() * 2);
    sharp.setDevicePixelRatio(2);
    sharp.fill(Qt::transparent);
    window.render(&sharp);

    // The shown rank picture is painted in its row only.
    const QImage rows = list->grab().toImage();
    const int header = SkinList::kHeaderHeight;
    EXPECT_EQ(rows.pixelColor(13, header + 13).rgb(), QColor(0xF2, 0x6D, 0x5F).rgb());
    EXPECT_NE(rows.pixelColor(13, header + 30 + 13).rgb(), QColor(0xF2, 0x6D, 0x5F).rgb());

    EXPECT_TRUE(WarningCatcher::caught().isEmpty())
        << WarningCatcher::caught().join('\n').toStdString();
}

}  // namespace
}  // namespace velmora::ui
