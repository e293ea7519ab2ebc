/*
 * Takes one snapshot of what an X server can offer for capture, over a connection opened and
 * closed within the call. Monitors come from RandR, window ids from the manager's list or the
 * root's children, and Reader then fetches each window's properties with blocking requests.
 * Filtering and grouping wait until the whole window list is built, because one window can rule
 * out others listed before it.
 */
#include "platform/x11/X11ShareableContent.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <tuple>

namespace divezuz {

namespace {

// xcb allocates replies with malloc, so they must be released with free, not delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// Borrows the connection, which must outlive it. Errors are discarded (the null last argument) and
// a failed request reads as an empty result, so a window that closes midway does not fail the
// whole snapshot.
class Reader {
public:
    explicit Reader(xcb_connection_t* c) : c_(c) {}

    xcb_atom_t atom(const char* name) {
        // The 0 lets the server create the atom if no client has used the name yet, so none comes
        // back only when the request fails.
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

    /// The property's bytes; none when the window does not have it.
    std::optional<std::string> bytes(xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
        // The length counts 4-byte units: at most 65536 bytes are returned and a longer property
        // is cut there.
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, property, type, 0, 16384), nullptr));
        // A property that exists with another type than the one asked for still passes this test,
        // but arrives as an empty string.
        if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
        const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
        return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
    }

    std::vector<std::uint32_t> words(xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
        std::vector<std::uint32_t> out;
        if (auto raw = bytes(w, property, type)) {
            // Bytes beyond the last full word are dropped: 10 bytes give 2 words.
            out.resize(raw->size() / 4);
            std::memcpy(out.data(), raw->data(), out.size() * 4);
        }
        return out;
    }

    std::string name(xcb_atom_t a) {
        Reply<xcb_get_atom_name_reply_t> reply(
            xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, a), nullptr));
        if (!reply) return {};
        return std::string(xcb_get_atom_name_name(reply.get()),
                           static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
    }

    // Viewable means the window and all its ancestors are mapped. Input-only windows are refused
    // because they have no pixels.
    bool viewable(xcb_window_t w) {
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr));
        return a && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
    }

private:
    xcb_connection_t* c_;
};

/// "a\0b\0" → {"a", "b"}; missing halves stay empty.
std::pair<std::string, std::string> splitClass(const std::string& raw) {
    const auto first = raw.find('\0');
    // With no zero byte, first is npos and the whole text becomes the instance, leaving the class
    // empty.
    std::string instance = raw.substr(0, first);
    std::string wmClass;
    if (first != std::string::npos) {
        wmClass = raw.substr(first + 1);
        if (auto end = wmClass.find('\0'); end != std::string::npos) wmClass.resize(end);
    }
    return {instance, wmClass};
}

} // namespace

std::expected<X11ShareableContent, X11Error> X11ShareableContent::read(const std::string& displayName,
                                                                       std::optional<int> excludedPID) {
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
    // xcb_connect returns an object even on failure, and that too must be disconnected, so
    // ownership is taken before the error check.
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(c, &xcb_disconnect);
    if (xcb_connection_has_error(c)) return std::unexpected(X11Error{X11Error::Kind::noDisplay, displayName});
    xcb_screen_t* screen = nullptr;
    // Counts the preferred screen number down to zero: for screen 1 the first root is passed over
    // and the second matches. Later roots see negative numbers, so nothing replaces the match.
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; --screenNumber, xcb_screen_next(&it))
        if (screenNumber == 0) screen = it.data;
    if (!screen) return std::unexpected(X11Error{X11Error::Kind::noDisplay, displayName});
    const xcb_window_t root = screen->root;
    Reader x(c);

    X11ShareableContent content;
    const auto* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (randr && randr->present) {
        // Tells the server which RandR version this client speaks before the monitor request,
        // which needs 1.5. The reply is awaited and freed at once.
        Reply<xcb_randr_query_version_reply_t>(
            xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        // The final 1 asks for active monitors only.
        Reply<xcb_randr_get_monitors_reply_t> monitors(
            xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr));
        for (auto it = monitors ? xcb_randr_get_monitors_monitors_iterator(monitors.get())
                                : xcb_randr_monitor_info_iterator_t{};
             monitors && it.rem; xcb_randr_monitor_info_next(&it)) {
            content.monitors.push_back({x.name(it.data->name), it.data->x, it.data->y, it.data->width,
                                        it.data->height, it.data->primary != 0});
        }
    }
    // Without monitors the whole screen is the one display.
    if (content.monitors.empty())
        content.monitors.push_back({{}, 0, 0, screen->width_in_pixels, screen->height_in_pixels, true});

    const xcb_atom_t clientList = x.atom("_NET_CLIENT_LIST");
    const xcb_atom_t netName = x.atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = x.atom("UTF8_STRING");
    const xcb_atom_t netPid = x.atom("_NET_WM_PID");

    std::vector<std::uint32_t> ids;
    // Presence decides, not length: a manager with an empty list yields no windows instead of
    // falling back to the root's children.
    const bool managed = x.bytes(root, clientList, XCB_ATOM_WINDOW).has_value();
    if (managed) {
        ids = x.words(root, clientList, XCB_ATOM_WINDOW);
    } else {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            ids.assign(children, children + xcb_query_tree_children_length(tree.get()));
        }
    }

    std::vector<Window> windows;
    for (std::uint32_t id : ids) {
        Window w;
        w.id = id;
        // An empty _NET_WM_NAME counts as missing. WM_NAME is accepted in any type, and its bytes
        // are kept without conversion.
        if (auto title = x.bytes(id, netName, utf8); title && !title->empty())
            w.title = *title;
        else if (auto plain = x.bytes(id, XCB_ATOM_WM_NAME, XCB_ATOM_ANY))
            w.title = *plain;
        if (auto raw = x.bytes(id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING))
            std::tie(w.instance, w.wmClass) = splitClass(*raw);
        if (auto pid = x.words(id, netPid, XCB_ATOM_CARDINAL); !pid.empty())
            w.pid = static_cast<int>(pid.front());
        // Unmanaged, only what a user could recognise: mapped windows with a name.
        if (!managed && (w.title.empty() || !x.viewable(id))) continue;
        windows.push_back(std::move(w));
    }

    // Gathers the excluded process's classes first, so its windows that lack a pid are caught too.
    // Empty classes stay out of the set, or every window without a class would be dropped.
    std::set<std::string> ownClasses;
    for (const Window& w : windows)
        if (excludedPID && w.pid == excludedPID && !w.wmClass.empty()) ownClasses.insert(w.wmClass);
    for (Window& w : windows) {
        // Testing excludedPID first matters: two empty optionals compare equal, so without it a
        // window with no pid would be skipped when nothing is excluded.
        if ((excludedPID && w.pid == excludedPID) || ownClasses.contains(w.wmClass)) continue;
        // A window with neither class nor instance joins no application but is still listed as a
        // window.
        const std::string key = w.wmClass.empty() ? w.instance : w.wmClass;
        if (!key.empty()) {
            auto app = std::find_if(content.applications.begin(), content.applications.end(),
                                    [&](const Application& a) { return a.wmClass == key; });
            // Inserting may move the vector's storage, so app takes the returned iterator. Windows
            // 1, 2, 3 of classes A, B, A give A {1, 3} and B {2}.
            if (app == content.applications.end())
                app = content.applications.insert(app, Application{key, {}});
            app->windows.push_back(w.id);
        }
        content.windows.push_back(std::move(w));
    }
    return content;
}

} // namespace divezuz
