/*
 * Reads the window-system variables and platform arguments of this process and decides whether to
 * run on X11 through XWayland, on native Wayland, or as given. It then sets or clears
 * QT_QPA_PLATFORM to match. apply_display_choice has to run before the application object is
 * built, and forget_display_choice afterwards with the choice it returned.
 */
#include "platform/display_session.h"

#include <cstdlib>
#include <cstring>

namespace velmora {
namespace {

// An unset variable reads as empty, the same as one set to an empty value.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

DisplayChoice choose_display(const DisplayEnvironment& environment) {
    // A platform the user named is theirs to choose.
    if (environment.platform_argument || !environment.qt_qpa_platform.empty())
        return DisplayChoice::as_is;
    // Either sign is enough: a session type of wayland with no WAYLAND_DISPLAY still counts as
    // Wayland.
    const bool wayland =
        !environment.wayland_display.empty() || environment.session_type == "wayland";
    if (!wayland) return DisplayChoice::as_is;
    // In a Wayland session a DISPLAY is taken as XWayland's; for example, DISPLAY=:0 gives
    // x11_over_xwayland.
    return environment.display.empty() ? DisplayChoice::native_wayland
                                       : DisplayChoice::x11_over_xwayland;
}

DisplayEnvironment current_display_environment(int argc, char** argv) {
    DisplayEnvironment environment;
    environment.qt_qpa_platform = variable("QT_QPA_PLATFORM");
    environment.wayland_display = variable("WAYLAND_DISPLAY");
    environment.display = variable("DISPLAY");
    environment.session_type = variable("XDG_SESSION_TYPE");
    // Starts at 1 to skip the program name; the value after a bare -platform is not looked at.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0 ||
            std::strncmp(argv[i], "-platform=", 10) == 0)
            environment.platform_argument = true;
    }
    return environment;
}

DisplayChoice apply_display_choice(int argc, char** argv) {
    const DisplayChoice choice = choose_display(current_display_environment(argc, argv));
    if (choice == DisplayChoice::x11_over_xwayland)
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    else if (choice == DisplayChoice::native_wayland)
        // Named, since Qt's default here would try X11 first and find none.
        ::setenv("QT_QPA_PLATFORM", "wayland", 1);
    return choice;
}

void forget_display_choice(DisplayChoice choice) {
    // as_is set nothing, so a QT_QPA_PLATFORM the user gave is left in place.
    if (choice != DisplayChoice::as_is) ::unsetenv("QT_QPA_PLATFORM");
}

}  // namespace velmora
