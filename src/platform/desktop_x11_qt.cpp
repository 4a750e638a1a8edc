// The desktop helpers on X11: window-manager states (EWMH) for the topmost
// band and the taskbar button, and the pointer's raw motion (XInput 2).
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/desktop_qt.h"

namespace velmora {
namespace {

// Last states asked for, kept on the top-level widget. Absent means never set.
constexpr char kTopmostProperty[] = "velmora_topmost";
constexpr char kTaskbarHiddenProperty[] = "velmora_taskbar_hidden";

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

xcb_connection_t* x11_connection() {
    if (!qGuiApp) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

struct NetWmAtoms {
    xcb_atom_t state = XCB_ATOM_NONE;
    xcb_atom_t above = XCB_ATOM_NONE;
    xcb_atom_t skip_taskbar = XCB_ATOM_NONE;
    xcb_atom_t skip_pager = XCB_ATOM_NONE;
};

// Interned once per connection (all requests sent before the first reply).
const NetWmAtoms* net_wm_atoms(xcb_connection_t* connection) {
    static xcb_connection_t* interned_for = nullptr;
    static NetWmAtoms atoms;
    if (interned_for == connection) return &atoms;
    const char* const names[] = {"_NET_WM_STATE", "_NET_WM_STATE_ABOVE",
                                 "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"};
    xcb_atom_t* const targets[] = {&atoms.state, &atoms.above, &atoms.skip_taskbar,
                                   &atoms.skip_pager};
    xcb_intern_atom_cookie_t cookies[4];
    for (int i = 0; i < 4; ++i)
        cookies[i] = xcb_intern_atom(connection, 0, std::strlen(names[i]), names[i]);
    bool complete = true;
    for (int i = 0; i < 4; ++i) {
        XcbReply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection, cookies[i], nullptr));
        if (reply)
            *targets[i] = reply->atom;
        else
            complete = false;
    }
    if (!complete) return nullptr;
    interned_for = connection;
    return &atoms;
}

xcb_window_t root_of(xcb_connection_t* connection, xcb_window_t window) {
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    if (screens.rem == 1) return screens.data->root;
    XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    return geometry ? geometry->root : xcb_window_t{XCB_WINDOW_NONE};
}

struct StateChange {
    xcb_atom_t atom;
    bool set;
};

void write_state_property(xcb_connection_t* connection, xcb_window_t window,
                          const NetWmAtoms& atoms, const QList<StateChange>& changes) {
    QList<xcb_atom_t> states;
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, atoms.state, XCB_ATOM_ATOM, 0, 1024),
        nullptr));
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        states = QList<xcb_atom_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
    }
    for (const StateChange& change : changes) {
        states.removeAll(change.atom);
        if (change.set) states.push_back(change.atom);
    }
    if (states.isEmpty())
        xcb_delete_property(connection, window, atoms.state);
    else
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atoms.state, XCB_ATOM_ATOM,
                            32, states.size(), states.constData());
}

// A managed window's state belongs to the window manager: ask it (EWMH).
bool send_state_message(xcb_connection_t* connection, xcb_window_t window, const NetWmAtoms& atoms,
                        bool set, xcb_atom_t first, xcb_atom_t second) {
    const xcb_window_t root = root_of(connection, window);
    if (root == XCB_WINDOW_NONE) return false;
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atoms.state;
    event.data.data32[0] = set ? 1 : 0;  // _NET_WM_STATE_ADD / _REMOVE
    event.data.data32[1] = first;
    event.data.data32[2] = second;
    event.data.data32[3] = 1;  // source: an application
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    return true;
}

// A window the manager does not manage (never shown, or hidden: managers
// drop the state of a withdrawn window, and Qt may re-create a native
// window) carries its initial state in the property itself. It is written
// from the remembered states on every show, which Qt sends just before it
// maps the window; Qt merges its own states into what it finds there.
class StateKeeper : public QObject {
  public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !event->spontaneous() && watched->isWidgetType()) {
            auto* window = static_cast<QWidget*>(watched);
            if (window->isWindow()) write_initial_states(window);
        }
        return false;
    }

  private:
    static void write_initial_states(QWidget* window) {
        xcb_connection_t* connection = x11_connection();
        const NetWmAtoms* atoms = connection ? net_wm_atoms(connection) : nullptr;
        if (!atoms) return;
        QList<StateChange> changes;
        const QVariant topmost = window->property(kTopmostProperty);
        if (topmost.isValid()) changes.push_back({atoms->above, topmost.toBool()});
        const QVariant hidden = window->property(kTaskbarHiddenProperty);
        if (hidden.isValid()) {
            changes.push_back({atoms->skip_taskbar, hidden.toBool()});
            changes.push_back({atoms->skip_pager, hidden.toBool()});
        }
        write_state_property(connection, static_cast<xcb_window_t>(window->winId()), *atoms,
                             changes);
        xcb_flush(connection);
    }
};

void keep_states_across_shows(QWidget* window) {
    static QPointer<StateKeeper> keeper;
    if (!keeper) keeper = new StateKeeper(qApp);
    window->installEventFilter(keeper);  // installing twice keeps one entry
}

// Sets one window-manager state (with an optional companion atom) of the
// top-level `window`. A window not created yet only needs the state
// remembered: the state keeper writes it before the window is first mapped.
bool change_state(QWidget* window, bool set, xcb_atom_t NetWmAtoms::*first,
                  xcb_atom_t NetWmAtoms::*second) {
    xcb_connection_t* connection = x11_connection();
    const QWindow* native = window->windowHandle();
    if (!connection || !native) return true;
    const NetWmAtoms* atoms = net_wm_atoms(connection);
    if (!atoms) return false;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t second_atom = second ? atoms->*second : xcb_atom_t{XCB_ATOM_NONE};
    // The native window turns visible when Qt sends its map request, after
    // the widget's show event; that request precedes this message on the
    // connection, so the manager has taken the window on when it reads it.
    if (native->isVisible()) {
        if (!send_state_message(connection, id, *atoms, set, atoms->*first, second_atom))
            return false;
    } else {
        QList<StateChange> changes{{atoms->*first, set}};
        if (second) changes.push_back({second_atom, set});
        write_state_property(connection, id, *atoms, changes);
    }
    xcb_flush(connection);
    return xcb_connection_has_error(connection) == 0;
}

// Selects the raw motion of every master device on the root window and
// reports it. Raw events go to every client that selected them, so nobody
// else misses one we take.
class RawMotionFilter : public QAbstractNativeEventFilter {
  public:
    explicit RawMotionFilter(PointerMotionWatch* watch) : watch_(watch) {}

    bool start() {
        xcb_connection_t* connection = x11_connection();
        if (!connection) return false;
        const xcb_query_extension_reply_t* extension =
            xcb_get_extension_data(connection, &xcb_input_id);
        if (!extension || !extension->present) return false;
        // XInput 2 must have been announced on the connection. Qt normally has
        // done so already, and the server refuses a second, different version,
        // so a refusal here is no reason to stop: the selection below decides.
        for (int minor : {4, 3, 2, 1, 0}) {
            xcb_generic_error_t* error = nullptr;
            std::free(xcb_input_xi_query_version_reply(
                connection, xcb_input_xi_query_version(connection, 2, minor), &error));
            if (!error) break;
            std::free(error);
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        if (!screen) return false;
        struct {
            xcb_input_event_mask_t head;
            std::uint32_t bits;
        } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
        const xcb_void_cookie_t cookie =
            xcb_input_xi_select_events_checked(connection, screen->root, 1, &mask.head);
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
            std::free(error);
            return false;
        }
        opcode_ = extension->major_opcode;
        QCoreApplication::instance()->installNativeEventFilter(this);
        return true;
    }

    ~RawMotionFilter() override {
        if (opcode_ >= 0 && QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_GE_GENERIC) return false;
        const auto* generic = static_cast<const xcb_ge_generic_event_t*>(message);
        if (generic->extension != opcode_ || generic->event_type != XCB_INPUT_RAW_MOTION)
            return false;
        emit watch_->pointer_moved();
        return true;  // only we asked for it
    }

  private:
    PointerMotionWatch* watch_;
    int opcode_ = -1;
};

xcb_atom_t intern_atom(xcb_connection_t* connection, const std::string& name) {
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, name.size(), name.c_str()), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace

bool compositing_active() {
    xcb_connection_t* connection = x11_connection();
    if (!connection) return true;
    // The manager of screen N owns the selection _NET_WM_CM_SN.
    static xcb_connection_t* interned_for = nullptr;
    static xcb_atom_t selection = XCB_ATOM_NONE;
    if (interned_for != connection) {
        char* host = nullptr;
        int display = 0;
        int screen = 0;
        if (!xcb_parse_display(nullptr, &host, &display, &screen)) screen = 0;
        std::free(host);
        selection = intern_atom(connection, "_NET_WM_CM_S" + std::to_string(screen));
        if (selection == XCB_ATOM_NONE) return false;
        interned_for = connection;
    }
    XcbReply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

bool set_topmost(QWidget* window, bool on) {
    if (!window || !qGuiApp) return false;
    QWidget* top = window->window();
    if (on && top->isVisible()) {
        top->raise();
        top->activateWindow();
    }
    if (!change_state(top, on, &NetWmAtoms::above, nullptr)) return false;
    top->setProperty(kTopmostProperty, on);
    keep_states_across_shows(top);
    return true;
}

bool is_topmost(const QWidget* window) {
    return window && window->window()->property(kTopmostProperty).toBool();
}

bool TaskbarHelper::initialised() const {
    return qGuiApp != nullptr;
}

bool TaskbarHelper::add_tab(QWidget* window) {
    if (!window || !initialised()) return false;
    QWidget* top = window->window();
    if (!change_state(top, false, &NetWmAtoms::skip_taskbar, &NetWmAtoms::skip_pager)) return false;
    top->setProperty(kTaskbarHiddenProperty, false);
    keep_states_across_shows(top);
    return true;
}

bool TaskbarHelper::delete_tab(QWidget* window) {
    if (!window || !initialised()) return false;
    QWidget* top = window->window();
    if (!change_state(top, true, &NetWmAtoms::skip_taskbar, &NetWmAtoms::skip_pager)) return false;
    top->setProperty(kTaskbarHiddenProperty, true);
    keep_states_across_shows(top);
    return true;
}

bool TaskbarHelper::has_tab(const QWidget* window) {
    return window && !window->window()->property(kTaskbarHiddenProperty).toBool();
}

struct PointerMotionWatch::Native {
    explicit Native(PointerMotionWatch* watch) : filter(watch) {}
    RawMotionFilter filter;
};

PointerMotionWatch::PointerMotionWatch(QObject* parent) : QObject(parent) {
    auto native = std::make_unique<Native>(this);
    if (native->filter.start()) native_ = std::move(native);
}

PointerMotionWatch::~PointerMotionWatch() = default;

bool PointerMotionWatch::active() const {
    return native_ != nullptr;
}

}  // namespace velmora
