/*
 * Asks the X server for visibility events on chosen windows and keeps a covered flag for each,
 * keyed by X window id. watch() makes the entry and widens the event mask; nativeEventFilter()
 * then updates the flag and emits changed(), while isObscured() only looks it up. Without an X11
 * connection, watch() does nothing and isObscured() answers false.
 */
#include "app/window/X11Visibility.h"

#include <QGuiApplication>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace divezuz::window {

namespace {

xcb_connection_t* connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

} // namespace

X11Visibility& X11Visibility::shared() {
    static X11Visibility* filter = [] {
        auto* made = new X11Visibility;
        if (qGuiApp) {
            // Owned by the application, so it goes before the connection it reads.
            made->setParent(qGuiApp);
            qGuiApp->installNativeEventFilter(made);
        }
        return made;
    }();
    return *filter;
}

X11Visibility::X11Visibility() = default;

void X11Visibility::watch(QWindow* window) {
    xcb_connection_t* c = connection();
    if (!window || !c) {
        return;
    }
    auto id = static_cast<xcb_window_t>(window->winId());
    // X can give a destroyed window's id to a new one, so the id alone proves nothing; a stale
    // entry is replaced below.
    if (auto it = windows_.find(id); it != windows_.end() && it->second.window == window) {
        return;
    }
    windows_[id] = Watched{window, false};
    // Our own client's mask on the window: keep what Qt selected and add visibility changes.
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
    if (!attributes) {
        return;
    }
    // Setting the mask replaces this client's whole selection, so the visibility bit alone would
    // cut off Qt's own events.
    std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
    std::free(attributes);
    xcb_change_window_attributes(c, id, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
}

bool X11Visibility::isObscured(const QWindow* window) const {
    if (!window || !connection()) {
        return false;
    }
    auto it = windows_.find(static_cast<unsigned>(window->winId()));
    return it != windows_.end() && it->second.window == window && it->second.obscured;
}

bool X11Visibility::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit only marks events a client sent with SendEvent, so it is masked off before the
    // type is compared.
    if ((event->response_type & 0x7f) != XCB_VISIBILITY_NOTIFY) {
        return false;
    }
    auto* visibility = reinterpret_cast<xcb_visibility_notify_event_t*>(event);
    auto it = windows_.find(visibility->window);
    if (it == windows_.end() || !it->second.window) {
        return false;
    }
    // A partly covered window counts as not obscured, so going from unobscured to partially
    // obscured emits nothing.
    bool obscured = visibility->state == XCB_VISIBILITY_FULLY_OBSCURED;
    if (obscured != it->second.obscured) {
        it->second.obscured = obscured;
        emit changed(it->second.window);
    }
    // Qt has no use for the event; letting it through changes nothing.
    return false;
}

} // namespace divezuz::window
