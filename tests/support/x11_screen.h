// What the X server of an *_x11_test shows and where its windows are, and a
// pointer driven through XTEST, as a user's would be. Needs the application
// on the xcb platform.
#pragma once

#include <xcb/xcb.h>

#include <QPoint>
#include <cstdint>

namespace velmora::testing {

xcb_connection_t* x11_connection();
xcb_window_t x11_root();
xcb_atom_t x11_atom(const char* name);

// Whether the window's _NET_WM_STATE holds `state` ("_NET_WM_STATE_ABOVE").
bool has_window_state(xcb_window_t window, const char* state);

// Moves the pointer as a device would, so the server reports raw motion.
void fake_pointer_motion(int x, int y);
void fake_button(bool press);
// Moves the pointer as a program does (xdotool, for one): no device moved,
// so the server reports no raw motion.
void warp_pointer(int x, int y);

// Where the window really is on the screen, as the X server says.
QPoint screen_position(xcb_window_t window);
// Rows of the screen the window covers, as the X server has it: a window kept
// partly on screen covers them whatever its shape says, and some servers
// paint them.
int rows_on_screen(xcb_window_t window);
// The colour (0xRRGGBB) the screen shows at a point.
std::uint32_t screen_pixel(QPoint at);
// Rows of the screen, from `first` on for `count` rows, in which column `x`
// does not show the desktop colour.
int rows_showing_window(int x, int first, int count, std::uint32_t desktop);
// Paints the desktop (the root window) in one colour.
void paint_desktop(std::uint32_t rgb);

}  // namespace velmora::testing
