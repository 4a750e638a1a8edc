// Which window system the widget runs on. Under a Wayland session a Qt
// program goes native by default, where a window can neither place itself
// nor stay above others: docking and topmost would silently do nothing. With
// XWayland there, the widget runs on X11 instead and keeps both; without it,
// it runs on Wayland and switches them off.
#pragma once

#include <string>

namespace velmora {

enum class DisplayChoice {
    as_is,              // not a Wayland session, or the user named a platform
    x11_over_xwayland,  // Wayland session with XWayland: run on X11
    native_wayland,     // Wayland session without XWayland
};

struct DisplayEnvironment {
    std::string qt_qpa_platform;     // QT_QPA_PLATFORM
    std::string wayland_display;     // WAYLAND_DISPLAY
    std::string display;             // DISPLAY (XWayland's, in a Wayland session)
    std::string session_type;        // XDG_SESSION_TYPE
    bool platform_argument = false;  // "-platform" on the command line
};

DisplayChoice choose_display(const DisplayEnvironment& environment);

// The environment of this process and its arguments.
DisplayEnvironment current_display_environment(int argc, char** argv);

// Applies choose_display to this process before the application object
// exists (it sets QT_QPA_PLATFORM); returns the choice.
DisplayChoice apply_display_choice(int argc, char** argv);
// Once the application exists: takes back what apply_display_choice set, so
// programs started from the widget (the browser) choose for themselves.
void forget_display_choice(DisplayChoice choice);

}  // namespace velmora
