// Which window system the widget picks: X11 through XWayland under a Wayland
// session when it can, native Wayland when it must, and whatever the user
// named.
#include "platform/display_session.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velmora {
namespace {

// Read from the labels, the fields are: the platform named in the environment, the Wayland socket,
// DISPLAY, the session type, and whether a platform is named on the command line.
TEST(DisplaySession, WaylandSessionsRunThroughXWaylandWhenItIsThere) {
    struct Case {
        const char* label;
        DisplayEnvironment environment;
        DisplayChoice expected;
    };
    // A named platform gives as_is. Any Wayland sign gives x11_over_xwayland when DISPLAY is set
    // and native_wayland when it is not. No Wayland sign gives as_is.
    const Case cases[] = {
        {"plain X11", {"", "", ":0", "x11", false}, DisplayChoice::as_is},
        {"no display at all", {"", "", "", "", false}, DisplayChoice::as_is},
        {"Wayland with XWayland",
         {"", "wayland-0", ":0", "wayland", false},
         DisplayChoice::x11_over_xwayland},
        {"Wayland socket only",
         {"", "wayland-0", ":1", "", false},
         DisplayChoice::x11_over_xwayland},
        {"Wayland without XWayland",
         {"", "wayland-0", "", "wayland", false},
         DisplayChoice::native_wayland},
        {"session type only", {"", "", "", "wayland", false}, DisplayChoice::native_wayland},
        {"platform named in the environment",
         {"wayland", "wayland-0", ":0", "wayland", false},
         DisplayChoice::as_is},
        {"platform named on the command line",
         {"", "wayland-0", ":0", "wayland", true},
         DisplayChoice::as_is},
    };
    for (const Case& c : cases) EXPECT_EQ(choose_display(c.environment), c.expected) << c.label;
}

TEST(DisplaySession, TheChoiceIsSetForQtAndTakenBackAfterwards) {
    ::unsetenv("QT_QPA_PLATFORM");
    ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    ::setenv("DISPLAY", ":5", 1);
    char program[] = "velmora";
    char* argv[] = {program, nullptr};
    // With no platform named, a Wayland socket and DISPLAY :5, the choice is XWayland, and
    // QT_QPA_PLATFORM becomes xcb.
    const DisplayChoice choice = apply_display_choice(1, argv);
    ASSERT_EQ(choice, DisplayChoice::x11_over_xwayland);
    ASSERT_NE(std::getenv("QT_QPA_PLATFORM"), nullptr);
    EXPECT_STREQ(std::getenv("QT_QPA_PLATFORM"), "xcb");
    // forget_display_choice takes the variable back out of the environment.
    forget_display_choice(choice);
    EXPECT_EQ(std::getenv("QT_QPA_PLATFORM"), nullptr);

    ::unsetenv("DISPLAY");
    char platform[] = "-platform";
    char offscreen[] = "offscreen";
    char* named[] = {program, platform, offscreen, nullptr};
    // -platform on the command line leaves the choice to Qt and the environment untouched.
    EXPECT_EQ(apply_display_choice(3, named), DisplayChoice::as_is);
    EXPECT_EQ(std::getenv("QT_QPA_PLATFORM"), nullptr);
    // DISPLAY is gone now, so the same plain arguments give native Wayland. The variables are
    // cleared by hand afterwards, since forget_display_choice is not called here.
    EXPECT_EQ(apply_display_choice(1, argv), DisplayChoice::native_wayland);
    EXPECT_STREQ(std::getenv("QT_QPA_PLATFORM"), "wayland");
    ::unsetenv("QT_QPA_PLATFORM");
    ::unsetenv("WAYLAND_DISPLAY");
}

}  // namespace
}  // namespace velmora
