/*
 * Queries and drives the X server behind the Qt xcb platform. Each helper takes the application's
 * xcb connection, sends one request, waits for its reply where there is one, and frees that reply
 * with free(). Input is faked through XTEST or by warping, and flushed at once so it reaches the
 * server before a test checks anything. Screen checks read single root-window pixels, so they see
 * what the server shows, not what Qt believes it drew.
 */
#include "support/x11_screen.h"

#include <xcb/xtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace velmora::testing {

xcb_connection_t* x11_connection() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_window_t x11_root() {
    return xcb_setup_roots_iterator(xcb_get_setup(x11_connection())).data->root;
}

xcb_atom_t x11_atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        x11_connection(), xcb_intern_atom(x11_connection(), 0, std::strlen(name), name), nullptr);
    // A failed request yields XCB_ATOM_NONE. free() on a null reply does nothing.
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
}

bool has_window_state(xcb_window_t window, const char* state) {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(x11_connection(),
                               xcb_get_property(x11_connection(), 0, window,
                                                x11_atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 4096),
                               nullptr);
    bool found = false;
    // Reads up to 4096 32-bit units. Only format-32 replies are treated as atom lists, and their
    // byte length divided by 4 gives the atom count.
    if (reply && reply->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        found = std::find(atoms, atoms + count, x11_atom(state)) != atoms + count;
    }
    std::free(reply);
    return found;
}

void fake_pointer_motion(int x, int y) {
    xcb_test_fake_input(x11_connection(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, x11_root(),
                        static_cast<int16_t>(x), static_cast<int16_t>(y), XCB_NONE);
    xcb_flush(x11_connection());
}

void fake_button(bool press) {
    // Sends button 1 with no window, so the server applies it wherever the pointer currently is.
    xcb_test_fake_input(x11_connection(), press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1,
                        XCB_CURRENT_TIME, XCB_NONE, 0, 0, XCB_NONE);
    xcb_flush(x11_connection());
}

void warp_pointer(int x, int y) {
    xcb_warp_pointer(x11_connection(), XCB_NONE, x11_root(), 0, 0, 0, 0, static_cast<int16_t>(x),
                     static_cast<int16_t>(y));
    xcb_flush(x11_connection());
}

QPoint screen_position(xcb_window_t window) {
    xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
        x11_connection(), xcb_translate_coordinates(x11_connection(), window, x11_root(), 0, 0),
        nullptr);
    // Without a reply the position comes back as (-99999, -99999).
    const QPoint position = reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint(-99999, -99999);
    std::free(reply);
    return position;
}

int rows_on_screen(xcb_window_t window) {
    xcb_get_geometry_reply_t* reply = xcb_get_geometry_reply(
        x11_connection(), xcb_get_geometry(x11_connection(), window), nullptr);
    const int height = reply ? reply->height : 0;
    std::free(reply);
    const int top = screen_position(window).y();
    const int screen_height = QGuiApplication::primaryScreen()->geometry().height();
    // Clips the window's vertical span to the primary screen. Top -20 with height 100 on a
    // 1080-row screen gives min(80, 1080) - max(-20, 0) = 80 rows.
    return std::max(0, std::min(top + height, screen_height) - std::max(top, 0));
}

std::uint32_t screen_pixel(QPoint at) {
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        x11_connection(),
        xcb_get_image(x11_connection(), XCB_IMAGE_FORMAT_Z_PIXMAP, x11_root(),
                      static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y()), 1, 1, ~0u),
        nullptr);
    std::uint32_t pixel = 0xDEADBEEF;
    if (reply && xcb_get_image_data_length(reply) >= 4) {
        std::memcpy(&pixel, xcb_get_image_data(reply), 4);
        // Keeps the low 24 bits as 0xRRGGBB. With fewer than four data bytes, the initial value is
        // returned unmasked.
        pixel &= 0xFFFFFF;
    }
    std::free(reply);
    return pixel;
}

int rows_showing_window(int x, int first, int count, std::uint32_t desktop) {
    int rows = 0;
    for (int y = first; y < first + count; ++y)
        if (screen_pixel({x, y}) != desktop) ++rows;
    return rows;
}

void paint_desktop(std::uint32_t rgb) {
    const uint32_t value = rgb;
    xcb_change_window_attributes(x11_connection(), x11_root(), XCB_CW_BACK_PIXEL, &value);
    // Zero width and height clear the whole root window, which repaints it in the new background.
    xcb_clear_area(x11_connection(), 0, x11_root(), 0, 0, 0, 0);
    xcb_flush(x11_connection());
}

}  // namespace velmora::testing
