// Topmost band and taskbar button under a real X server and window manager:
// the states must reach the manager (and the stacking order) without the
// native window being re-created.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/desktop_qt.h"
#include "support/x11_screen.h"

namespace velmora {
namespace {

constexpr int kGenerousWaitMs = 30000;  // only so a broken build cannot hang

using testing::x11_atom;
using testing::x11_connection;
using testing::x11_root;

// Reads up to 4096 32-bit items of a window property. The reply length is in bytes, hence the
// division by 4. An absent property, a failed request or a format other than 32 gives an empty
// list.
std::vector<uint32_t> property_values(xcb_window_t window, const char* name, xcb_atom_t type) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        x11_connection(),
        xcb_get_property(x11_connection(), 0, window, x11_atom(name), type, 0, 4096), nullptr);
    std::vector<uint32_t> values;
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    // xcb allocates the reply with malloc, and free accepts the null left by a failed request.
    std::free(reply);
    return values;
}

// True when the window's _NET_WM_STATE atom list holds the named state.
bool has_state(QWidget& window, const char* state) {
    const auto states =
        property_values(static_cast<xcb_window_t>(window.winId()), "_NET_WM_STATE", XCB_ATOM_ATOM);
    return std::find(states.begin(), states.end(), x11_atom(state)) != states.end();
}

// Polls the property, because the manager applies a state some time after the request.
bool wait_for_state(QWidget& window, const char* state, bool present) {
    return QTest::qWaitFor([&] { return has_state(window, state) == present; }, kGenerousWaitMs);
}

// True when the manager stacks `upper` above `lower` (bottom-to-top list).
bool stacked_above(QWidget& upper, QWidget& lower) {
    const auto order = property_values(x11_root(), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
    const auto up = std::find(order.begin(), order.end(), upper.winId());
    const auto low = std::find(order.begin(), order.end(), lower.winId());
    // Iterator order is stacking order, bottom first; a window missing from the list counts as not
    // above.
    return up != order.end() && low != order.end() && up > low;
}

// Shows the window at a fixed size and position, then waits until it is exposed, so the manager
// has mapped it.
void show_managed(QWidget& window, QPoint position) {
    window.resize(200, 150);
    window.move(position);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kGenerousWaitMs));
}

TEST(TopmostX11Test, AboveStateChangesInPlace) {
    QWidget window;
    show_managed(window, {100, 100});
    // The id and flags taken now later prove that the native window was not re-created.
    const WId id = window.winId();
    const Qt::WindowFlags flags = window.windowFlags();

    ASSERT_TRUE(set_topmost(&window, true));
    EXPECT_TRUE(is_topmost(&window));
    EXPECT_TRUE(wait_for_state(window, "_NET_WM_STATE_ABOVE", true));
    EXPECT_EQ(window.winId(), id);
    EXPECT_TRUE(window.isVisible());

    ASSERT_TRUE(set_topmost(&window, false));
    EXPECT_FALSE(is_topmost(&window));
    EXPECT_TRUE(wait_for_state(window, "_NET_WM_STATE_ABOVE", false));
    EXPECT_EQ(window.winId(), id);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowFlags(), flags);
}

TEST(TopmostX11Test, ATopmostWindowStaysAboveARaisedOne) {
    QWidget topmost;
    QWidget ordinary;
    show_managed(topmost, {100, 100});
    show_managed(ordinary, {150, 150});
    ASSERT_TRUE(set_topmost(&topmost, true));
    ASSERT_TRUE(wait_for_state(topmost, "_NET_WM_STATE_ABOVE", true));

    // This raise would put ordinary on top if the above state were not honoured.
    ordinary.raise();
    ordinary.activateWindow();
    // The manager handles requests in order: once this later state shows,
    // the raise has been dealt with.
    TaskbarHelper helper;
    ASSERT_TRUE(helper.delete_tab(&ordinary));
    ASSERT_TRUE(wait_for_state(ordinary, "_NET_WM_STATE_SKIP_TASKBAR", true));
    EXPECT_TRUE(stacked_above(topmost, ordinary));

    // Once the state is off, a raise must bring ordinary over topmost.
    ASSERT_TRUE(set_topmost(&topmost, false));
    ASSERT_TRUE(wait_for_state(topmost, "_NET_WM_STATE_ABOVE", false));
    ordinary.raise();
    EXPECT_TRUE(QTest::qWaitFor([&] { return stacked_above(ordinary, topmost); }, kGenerousWaitMs));
}

TEST(TaskbarX11Test, SkipTaskbarStateChangesInPlace) {
    TaskbarHelper helper;
    QWidget window;
    show_managed(window, {100, 100});
    const WId id = window.winId();

    ASSERT_TRUE(helper.delete_tab(&window));
    EXPECT_TRUE(wait_for_state(window, "_NET_WM_STATE_SKIP_TASKBAR", true));
    // Removing the tab also sets skip-pager, and adding it back clears both states.
    EXPECT_TRUE(wait_for_state(window, "_NET_WM_STATE_SKIP_PAGER", true));
    EXPECT_EQ(window.winId(), id);

    ASSERT_TRUE(helper.add_tab(&window));
    EXPECT_TRUE(wait_for_state(window, "_NET_WM_STATE_SKIP_TASKBAR", false));
    EXPECT_TRUE(wait_for_state(window, "_NET_WM_STATE_SKIP_PAGER", false));
    EXPECT_EQ(window.winId(), id);
}

TEST(StatesX11Test, SetBeforeTheFirstShowAndKeptAcrossHiding) {
    TaskbarHelper helper;
    QWidget window;
    window.resize(200, 150);
    // Both states are set before any native window is mapped, and they must take effect at the
    // first show.
    ASSERT_TRUE(set_topmost(&window, true));
    ASSERT_TRUE(helper.delete_tab(&window));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kGenerousWaitMs));
    EXPECT_TRUE(wait_for_state(window, "_NET_WM_STATE_ABOVE", true));
    EXPECT_TRUE(wait_for_state(window, "_NET_WM_STATE_SKIP_TASKBAR", true));

    window.hide();
    // The manager drops the state of a withdrawn window; it is back when the
    // window is shown again.
    ASSERT_TRUE(wait_for_state(window, "_NET_WM_STATE_ABOVE", false));
    ASSERT_TRUE(wait_for_state(window, "_NET_WM_STATE_SKIP_TASKBAR", false));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kGenerousWaitMs));
    EXPECT_TRUE(wait_for_state(window, "_NET_WM_STATE_ABOVE", true));
    EXPECT_TRUE(wait_for_state(window, "_NET_WM_STATE_SKIP_TASKBAR", true));

    // A window shown later still stacks below the topmost one.
    QWidget later;
    show_managed(later, {150, 150});
    EXPECT_TRUE(QTest::qWaitFor([&] { return stacked_above(window, later); }, kGenerousWaitMs));
}

// Sets its states while being shown, before it is mapped.
class SetsStatesWhenShown : public QWidget {
  protected:
    // The base call runs first, then the states are set, so they are set during show but before
    // the window is mapped.
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        set_topmost(this, true);
        // A temporary helper is enough: the test expects the skip-taskbar state after it is gone.
        TaskbarHelper().delete_tab(this);
    }
};

TEST(StatesX11Test, SetWhileBeingShown) {
    SetsStatesWhenShown window;
    show_managed(window, {100, 100});
    EXPECT_TRUE(wait_for_state(window, "_NET_WM_STATE_ABOVE", true));
    EXPECT_TRUE(wait_for_state(window, "_NET_WM_STATE_SKIP_TASKBAR", true));
    QWidget later;
    show_managed(later, {150, 150});
    EXPECT_TRUE(QTest::qWaitFor([&] { return stacked_above(window, later); }, kGenerousWaitMs));
}

}  // namespace
}  // namespace velmora
