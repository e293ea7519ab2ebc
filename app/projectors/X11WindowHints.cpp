/*
 * Edits two properties of a native window over the X connection Qt already has open. Both setters
 * take the same path: give up without a window or connection, read the present value, change it
 * and write it back whole. Reading waits for the server's answer, so each call costs at least one
 * round trip.
 */
#include "app/projectors/X11WindowHints.h"

#include <QGuiApplication>
#include <QWindow>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <cstdlib>

namespace divezuz::projectors::X11WindowHints {

namespace {

// Null before the application object exists and on platforms other than X11. The connection
// belongs to Qt and must not be closed here.
xcb_connection_t* connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The zero asks the server to create the atom if the name is new, so a none result means the
// request failed. xcb replies are allocated with malloc, hence std::free.
xcb_atom_t intern(xcb_connection_t* c, const std::string& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    if (!reply) return XCB_ATOM_NONE;
    xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

} // namespace

void addStates(QWindow* window, const std::vector<std::string>& atoms) {
    xcb_connection_t* c = connection();
    if (!window || !c) return;
    // winId() creates the native window if there is none yet, which lets states be written before
    // mapping.
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = intern(c, "_NET_WM_STATE");
    std::vector<xcb_atom_t> values;
    if (xcb_get_property_reply_t* reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr)) {
        if (reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            // The length is in bytes and an atom takes four: 12 bytes make 3 atoms.
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
    }
    for (const std::string& name : atoms) {
        const xcb_atom_t atom = intern(c, name);
        // States already present are skipped, so repeated calls do not grow the list.
        if (atom != XCB_ATOM_NONE && std::find(values.begin(), values.end(), atom) == values.end())
            values.push_back(atom);
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(values.size()), values.data());
    xcb_flush(c);
}

void setAspect(QWindow* window, int width, int height) {
    xcb_connection_t* c = connection();
    if (!window || !c || width <= 0 || height <= 0) return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    xcb_size_hints_t hints{};
    if (!xcb_icccm_get_wm_normal_hints_reply(c, xcb_icccm_get_wm_normal_hints(c, id), &hints, nullptr))
        hints = {};
    // Giving the same ratio as minimum and maximum pins it: 640 by 360 allows just 16:9.
    xcb_icccm_size_hints_set_aspect(&hints, width, height, width, height);
    xcb_icccm_set_wm_normal_hints(c, id, &hints);
    // xcb buffers requests; flushing sends the change now instead of with some later request.
    xcb_flush(c);
}

} // namespace divezuz::projectors::X11WindowHints
