/*
 * Grabs frames from an X server over one xcb connection: from the root window for a display, from
 * Composite pixmaps for a window or an application's windows. open() checks the extensions and
 * asks for damage and window events. Each nextFrame() then drains the queued events, rescans the
 * application's windows if an event asked for it, looks at the pointer, and grabs only when
 * `dirty` is set. State holds what these steps share: the windows, the shared memory segment, the
 * pointer last seen and the frames kept for reuse. scaleBgra works apart from all this, on a
 * finished frame.
 */
#include "platform/x11/X11Capture.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <vector>

namespace divezuz {

// Named rather than file-local: X11Capture::State holds these, and a class with linkage may not hold
// file-local types once files compile together.
namespace x11capture {

// xcb allocates replies, errors and events with malloc and leaves freeing them to the caller.
// Holding them in a Reply releases them on every early return.
template <typename T> struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// The right and bottom edges are exclusive. A default one is empty, which read() takes as nothing
// to do and grab() as an error.
struct Region {
    int x = 0, y = 0, width = 0, height = 0;
};

/// One redirected window: its off-screen pixmap and the damage that tells when it changed.
struct CapturedWindow {
    // A plain record of server ids with no destructor: copying it copies the ids, so one copy at
    // most may be given live ids to release(). An id of 0 means there is none.
    xcb_window_t window = 0;
    xcb_pixmap_t pixmap = 0;
    xcb_damage_damage_t damage = 0;
    Region geometry; // relative to the root window
    std::uint8_t depth = 0;
};

} // namespace x11capture

namespace {

std::string wmClassOf(const std::uint8_t* data, int length) {
    // WM_CLASS is "instance\0class\0"; either name picks the application.
    return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
}

// Walks the parts between zero bytes and compares each whole. With "term\0Term\0" and "Term"
// wanted, bytes 0 to 3 differ in case, the next part starts at 5 and matches. A last part without
// its zero byte runs to the end of the property.
bool classMatches(const std::string& property, const std::string& wanted) {
    std::size_t start = 0;
    while (start < property.size()) {
        auto end = property.find('\0', start);
        if (end == std::string::npos) end = property.size();
        if (property.compare(start, end - start, wanted) == 0 && end - start == wanted.size()) return true;
        start = end + 1;
    }
    return false;
}

} // namespace

struct X11Capture::State {
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
    ScreenCaptureTarget target;
    // The server assigns extension event numbers at run time; drain() adds XCB_DAMAGE_NOTIFY to
    // this base to recognise damage.
    std::uint8_t damageEvent = 0;
    bool haveShm = false;
    bool showsCursor = true;

    x11capture::Region displayRegion; // display: the monitor's rectangle
    // window: one; application: in stacking order, bottom first
    std::vector<x11capture::CapturedWindow> windows;
    xcb_atom_t wmClassAtom = 0;
    // Something visible has changed since the last grab. While this is false, nextFrame() returns
    // no picture.
    bool dirty = true;
    // The window list may be out of date. drain() only sets this flag, so a burst of window events
    // costs one scan in nextFrame().
    bool rescan = false;

    // The pointer as last drawn, so that moving it alone makes a new frame.
    int cursorX = -1, cursorY = -1;
    std::uint32_t cursorSerial = 0;
    x11capture::Reply<xcb_xfixes_get_cursor_image_reply_t> cursor;

    // Meaningful only while shmData is not null.
    xcb_shm_seg_t shmSeg = 0;
    std::uint8_t* shmData = nullptr;
    std::size_t shmSize = 0;

    /// The frames handed out last, a few at most: one that nobody holds any more is filled again rather
    /// than a new one made and cleared (8 MB at 1080p, half of what a grab costs). One still held (by
    /// the source as its latest picture, by the canvas that draws it) is never written into.
    static constexpr std::size_t kKeptFrames = 4;
    std::vector<PixelBufferRef> frames;

    // The segment is released while the connection can still carry the detach request. Pixmaps and
    // damage objects left over belong to the connection, and the server frees them when it closes.
    ~State() {
        if (c) {
            releaseShm();
            xcb_disconnect(c);
        }
    }

    void releaseShm() {
        if (shmData) {
            xcb_shm_detach(c, shmSeg);
            shmdt(shmData);
            shmData = nullptr;
            shmSize = 0;
        }
    }

    // Returns false when read() has to fetch the image through the socket instead. The segment
    // only ever grows: one made for 1920 × 1080 (8,294,400 bytes) also serves each smaller read
    // after it.
    bool ensureShm(std::size_t bytes) {
        if (!haveShm) return false;
        if (shmSize >= bytes) return true;
        releaseShm();
        int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) return false;
        void* p = shmat(id, nullptr, 0);
        // shmat reports failure as -1, not as null.
        if (p == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return false;
        }
        shmSeg = xcb_generate_id(c);
        auto cookie = xcb_shm_attach_checked(c, shmSeg, static_cast<std::uint32_t>(id), 0);
        // The check waits for the server's answer, so the server has attached or refused before
        // the id is marked for removal.
        x11capture::Reply<xcb_generic_error_t> err(xcb_request_check(c, cookie));
        // The segment goes away by itself once both sides have detached.
        shmctl(id, IPC_RMID, nullptr);
        if (err) {
            shmdt(p);
            // A server that cannot attach, such as one on another machine, will not manage it next
            // time either, so shared memory is given up for this connection.
            haveShm = false;
            return false;
        }
        shmData = static_cast<std::uint8_t*>(p);
        shmSize = bytes;
        return true;
    }

    // Depth and storage size differ: depth 24 is commonly stored in 32 bits. read() copies four
    // bytes for each pixel, so other layouts have to be turned away; a depth the server does not
    // list counts as one of them.
    bool is32BitsPerPixel(std::uint8_t depth) const {
        const xcb_setup_t* setup = xcb_get_setup(c);
        for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
            if (it.data->depth == depth) return it.data->bits_per_pixel == 32;
        return false;
    }

    /// Reads `region` of `drawable` into `dst` (rows of `dstStride` bytes) at (`dx`, `dy`), clipped to
    /// the destination. Alpha becomes opaque for depths without it.
    std::expected<void, X11Error> read(xcb_drawable_t drawable, std::uint8_t depth, x11capture::Region region,
                                       PixelBuffer& dst, int dx, int dy) {
        if (region.width <= 0 || region.height <= 0) return {};
        if (!is32BitsPerPixel(depth)) return std::unexpected(X11Error{X11Error::Kind::unsupportedFormat, {}});
        // Rows of 32-bit pixels need no padding, so a region of 100 × 50 is exactly 20,000 bytes.
        const std::size_t bytes = static_cast<std::size_t>(region.width) * region.height * 4;
        const std::uint8_t* pixels = nullptr;
        x11capture::Reply<xcb_get_image_reply_t> plain;
        if (ensureShm(bytes)) {
            auto cookie = xcb_shm_get_image(
                c, drawable, static_cast<std::int16_t>(region.x), static_cast<std::int16_t>(region.y),
                static_cast<std::uint16_t>(region.width), static_cast<std::uint16_t>(region.height), ~0u,
                XCB_IMAGE_FORMAT_Z_PIXMAP, shmSeg, 0);
            x11capture::Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(c, cookie, nullptr));
            if (!reply) return std::unexpected(X11Error{X11Error::Kind::noSuchWindow, {}});
            // The segment may be larger than this read and still hold an earlier picture, so the
            // reply has to cover the bytes needed and stay within the segment.
            if (reply->size < bytes || reply->size > shmSize)
                return std::unexpected(X11Error{X11Error::Kind::badReply, {}});
            pixels = shmData;
        } else {
            auto cookie =
                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(region.x),
                              static_cast<std::int16_t>(region.y), static_cast<std::uint16_t>(region.width),
                              static_cast<std::uint16_t>(region.height), ~0u);
            plain.reset(xcb_get_image_reply(c, cookie, nullptr));
            if (!plain) return std::unexpected(X11Error{X11Error::Kind::noSuchWindow, {}});
            if (static_cast<std::size_t>(xcb_get_image_data_length(plain.get())) < bytes)
                return std::unexpected(X11Error{X11Error::Kind::badReply, {}});
            pixels = xcb_get_image_data(plain.get());
        }
        // At depth 24 the fourth byte carries no meaning, so it is overwritten with 0xff below; at
        // depth 32 it is the window's own alpha and is kept.
        const bool opaque = depth != 32;
        // The bounds are in source pixels. A window 300 wide at dx = -20 in a frame 1920 wide
        // gives x0 = 20 and x1 = 300, so source columns 20 to 299 land in frame columns 0 to 279.
        // A window wholly outside leaves an empty range and succeeds without writing.
        const int x0 = std::max(0, -dx), y0 = std::max(0, -dy);
        const int x1 = std::min(region.width, dst.width() - dx),
                  y1 = std::min(region.height, dst.height() - dy);
        if (x0 >= x1 || y0 >= y1) return {};
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* src = pixels + (static_cast<std::size_t>(y) * region.width + x0) * 4;
            std::uint8_t* out = dst.baseAddress(0) + static_cast<std::size_t>(y + dy) * dst.bytesPerRow(0) +
                                static_cast<std::size_t>(x0 + dx) * 4;
            std::memcpy(out, src, static_cast<std::size_t>(x1 - x0) * 4);
            if (opaque)
                for (int x = 0; x < x1 - x0; ++x)
                    out[x * 4 + 3] = 0xff;
        }
        return {};
    }

    // A window's own geometry is relative to its parent, which may be a window manager's frame.
    // The position therefore comes from translating the window's corner to the root; only the size
    // comes from the geometry reply.
    std::optional<x11capture::Region> geometryOf(xcb_window_t w) {
        x11capture::Reply<xcb_get_geometry_reply_t> g(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
        if (!g) return std::nullopt;
        x11capture::Reply<xcb_translate_coordinates_reply_t> t(
            xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, screen->root, 0, 0), nullptr));
        if (!t) return std::nullopt;
        return x11capture::Region{t->dst_x, t->dst_y, g->width, g->height};
    }

    std::optional<x11capture::CapturedWindow> redirect(xcb_window_t w) {
        x11capture::Reply<xcb_get_geometry_reply_t> g(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
        if (!g) return std::nullopt;
        x11capture::CapturedWindow cw;
        cw.window = w;
        cw.depth = g->depth;
        // Asked for before the pixmap is named, so that a resize in between still arrives as an
        // event.
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &mask);
        // With automatic redirection the server goes on showing the window on the screen by
        // itself; we only gain an off-screen copy to read.
        xcb_composite_redirect_window(c, w, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        cw.damage = xcb_generate_id(c);
        // Reports once when the damage goes from none to some, so many drawing steps between two
        // frames cost a single event.
        xcb_damage_create(c, cw.damage, w, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        // Naming fails for a window that is not mapped, so such a window cannot be captured.
        if (!nameAgain(cw)) return std::nullopt;
        return cw;
    }

    /// Composite gives a window a new pixmap whenever its size changes: name it again.
    bool nameAgain(x11capture::CapturedWindow& cw) {
        if (cw.pixmap) xcb_free_pixmap(c, cw.pixmap);
        cw.pixmap = xcb_generate_id(c);
        x11capture::Reply<xcb_generic_error_t> err(
            xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, cw.window, cw.pixmap)));
        if (err) {
            // The id never came to name a pixmap, so release() must not try to free it.
            cw.pixmap = 0;
            return false;
        }
        // The size is refreshed together with the pixmap because grab() reads that many pixels
        // from it; asking for more than the pixmap holds makes the server refuse the read.
        auto g = geometryOf(cw.window);
        if (!g) return false;
        cw.geometry = *g;
        return true;
    }

    // Ids of 0 are skipped, which lets rescanApplication() call this on entries whose ids have
    // moved to another list.
    void release(x11capture::CapturedWindow& cw) {
        if (cw.pixmap) xcb_free_pixmap(c, cw.pixmap);
        if (cw.damage) xcb_damage_destroy(c, cw.damage);
        cw.pixmap = cw.damage = 0;
    }

    // An input-only window has no pixels, and an unmapped one has no pixmap to name.
    bool viewable(xcb_window_t w) {
        x11capture::Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
        return a && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
    }

    bool hasClass(xcb_window_t w) {
        // The length is counted in units of four bytes, so up to 1024 bytes are fetched. A window
        // without the property answers with format 0 and is rejected below.
        x11capture::Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, wmClassAtom, XCB_ATOM_STRING, 0, 256), nullptr));
        if (!p || p->format != 8) return false;
        return classMatches(wmClassOf(static_cast<const std::uint8_t*>(xcb_get_property_value(p.get())),
                                      xcb_get_property_value_length(p.get())),
                            target.wmClass);
    }

    /// The application's top-level windows in stacking order. A window manager's frame counts as
    /// the application's when the client inside it is.
    std::vector<xcb_window_t> applicationWindows() {
        std::vector<xcb_window_t> out;
        x11capture::Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr));
        if (!tree) return out;
        // The server lists children from the bottom of the stack to the top, the order in which
        // grab() has to paint them.
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const xcb_window_t w = children[i];
            if (!viewable(w)) continue;
            if (hasClass(w)) {
                out.push_back(w);
                continue;
            }
            // Looks one level down only. The outer window is the one added, so the frame's
            // decoration is in the picture, and the break keeps a frame with two matching children
            // from being added twice.
            x11capture::Reply<xcb_query_tree_reply_t> inner(
                xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
            if (!inner) continue;
            const xcb_window_t* kids = xcb_query_tree_children(inner.get());
            for (int k = 0; k < xcb_query_tree_children_length(inner.get()); ++k)
                if (hasClass(kids[k])) {
                    out.push_back(w);
                    break;
                }
        }
        return out;
    }

    // Builds the new list in the order of the scan. If A and B are held and the scan finds B and
    // C, B's entry is carried over, C is redirected, and A is released. A window that cannot be
    // redirected is left out.
    void rescanApplication() {
        auto wanted = applicationWindows();
        std::vector<x11capture::CapturedWindow> next;
        for (auto w : wanted) {
            auto old = std::find_if(windows.begin(), windows.end(), [&](auto& cw) { return cw.window == w; });
            if (old != windows.end()) {
                next.push_back(*old);
                // Both lists now hold the same ids. Clearing them here keeps the release loop
                // below from freeing what the new entry uses.
                old->pixmap = old->damage = 0;
            } else if (auto cw = redirect(w)) {
                next.push_back(*cw);
            }
        }
        for (auto& cw : windows)
            release(cw);
        windows = std::move(next);
    }

    x11capture::CapturedWindow* find(xcb_window_t w) {
        for (auto& cw : windows)
            if (cw.window == w) return &cw;
        return nullptr;
    }

    /// Reads every queued event; an error when the captured window went away.
    std::expected<void, X11Error> drain() {
        // Does not block: null means that the queue is empty or the connection is lost, and the
        // check after the loop tells the two apart.
        while (auto* raw = xcb_poll_for_event(c)) {
            x11capture::Reply<xcb_generic_event_t> e(raw);
            // The top bit marks events another client sent with SendEvent; without the mask they
            // would match none of the cases.
            const std::uint8_t type = e->response_type & 0x7f;
            if (type == damageEvent + XCB_DAMAGE_NOTIFY) {
                auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(e.get());
                // Until the damage is emptied the server sends no further event for it. This
                // request goes out ahead of the image request in grab(), so drawing that comes
                // later is reported again and not lost.
                xcb_damage_subtract(c, d->damage, XCB_NONE, XCB_NONE);
                dirty = true;
                continue;
            }
            switch (type) {
            case XCB_CONFIGURE_NOTIFY: {
                auto* ev = reinterpret_cast<xcb_configure_notify_event_t*>(e.get());
                if (target.kind == ScreenCaptureTarget::Kind::application) {
                    rescan = true;
                } else if (auto* cw = find(ev->window); cw && ev->window == ev->event) {
                    // A new size means that the pixmap we hold no longer follows the window, as
                    // when 800 × 600 becomes 1024 × 600. If it cannot be named again, the window
                    // is taken to have closed.
                    if (ev->width != cw->geometry.width || ev->height != cw->geometry.height) {
                        if (!nameAgain(*cw))
                            return std::unexpected(X11Error{X11Error::Kind::windowClosed, {}});
                    } else {
                        cw->geometry.x = ev->x;
                        cw->geometry.y = ev->y;
                    }
                }
                dirty = true;
                break;
            }
            case XCB_DESTROY_NOTIFY:
            case XCB_UNMAP_NOTIFY: {
                const xcb_window_t w = type == XCB_DESTROY_NOTIFY
                                           ? reinterpret_cast<xcb_destroy_notify_event_t*>(e.get())->window
                                           : reinterpret_cast<xcb_unmap_notify_event_t*>(e.get())->window;
                if (target.kind == ScreenCaptureTarget::Kind::window) {
                    // Unmapping does not end a window capture; the destruction of the captured
                    // window itself does.
                    if (type == XCB_DESTROY_NOTIFY && find(w))
                        return std::unexpected(X11Error{X11Error::Kind::windowClosed, {}});
                } else if (target.kind == ScreenCaptureTarget::Kind::application) {
                    rescan = true;
                    dirty = true;
                }
                break;
            }
            case XCB_MAP_NOTIFY:
            case XCB_CREATE_NOTIFY:
            case XCB_REPARENT_NOTIFY:
                if (target.kind == ScreenCaptureTarget::Kind::application) rescan = dirty = true;
                break;
            default:
                break; // errors of requests whose windows vanished meanwhile, and other noise
            }
        }
        if (xcb_connection_has_error(c))
            return std::unexpected(X11Error{X11Error::Kind::noDisplay, "(connection lost)"});
        return {};
    }

    /// Where the content starts on the root window and how large a frame is.
    x11capture::Region frameRegion() const {
        switch (target.kind) {
        case ScreenCaptureTarget::Kind::display:
            return displayRegion;
        case ScreenCaptureTarget::Kind::window:
            return windows.empty() ? x11capture::Region{} : windows.front().geometry;
        case ScreenCaptureTarget::Kind::application:
            // The frame spans the whole screen, so a window's root position is also its position
            // in the frame.
            return {0, 0, screen->width_in_pixels, screen->height_in_pixels};
        }
        return {};
    }

    // No event is asked for when the pointer moves, so each nextFrame() asks where it is. This
    // runs after the window events are handled, because frameRegion() has to be current for the
    // test of nearness.
    void pollCursor() {
        if (!showsCursor) return;
        x11capture::Reply<xcb_xfixes_get_cursor_image_reply_t> img(
            xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
        if (!img) return;
        // drawCursor() indexes width × height pixels without checking again, so a shorter list is
        // refused and the earlier pointer kept.
        if (static_cast<std::size_t>(xcb_xfixes_get_cursor_image_cursor_image_length(img.get())) <
            static_cast<std::size_t>(img->width) * img->height)
            return;
        if (img->x != cursorX || img->y != cursorY || img->cursor_serial != cursorSerial) {
            const x11capture::Region r = frameRegion();
            auto inside = [&](int x, int y) {
                // The position is that of the hotspot and the image reaches out around it, hence
                // the margin of 64. With a region starting at x = 0, a pointer at -50 still counts
                // and one at -70 does not.
                return x >= r.x - 64 && y >= r.y - 64 && x < r.x + r.width + 64 && y < r.y + r.height + 64;
            };
            // The old position counts too: a pointer that has just left needs one more frame to be
            // wiped from the picture.
            if (inside(img->x, img->y) || inside(cursorX, cursorY)) dirty = true;
            cursorX = img->x;
            cursorY = img->y;
            cursorSerial = img->cursor_serial;
        }
        cursor = std::move(img);
    }

    void drawCursor(PixelBuffer& frame, x11capture::Region region) {
        if (!showsCursor || !cursor) return;
        const std::uint32_t* argb = xcb_xfixes_get_cursor_image_cursor_image(cursor.get());
        // The hotspot, not the image's corner, sits at the reported position. With the pointer at
        // x = 500, a hotspot of 4 and a region starting at 300, the image begins at frame column
        // 196; it may be negative, and the loops skip what falls outside.
        const int left = cursor->x - cursor->xhot - region.x, top = cursor->y - cursor->yhot - region.y;
        for (int y = 0; y < cursor->height; ++y) {
            const int fy = top + y;
            if (fy < 0 || fy >= frame.height()) continue;
            std::uint8_t* row = frame.baseAddress(0) + static_cast<std::size_t>(fy) * frame.bytesPerRow(0);
            for (int x = 0; x < cursor->width; ++x) {
                const int fx = left + x;
                if (fx < 0 || fx >= frame.width()) continue;
                // Cursor pixels are premultiplied ARGB, like the frame.
                const std::uint32_t p = argb[y * cursor->width + x];
                const std::uint32_t a = p >> 24;
                if (a == 0) continue;
                std::uint8_t* d = row + fx * 4;
                // Source over destination: the colour is already multiplied by its alpha, so only
                // the frame's share is scaled, and 127 rounds it to the nearest. With alpha 128,
                // colour 128 and 200 in the frame: 128 + (200 × 127 + 127) / 255 = 228.
                const std::uint32_t inv = 255 - a;
                d[0] = static_cast<std::uint8_t>((p & 0xff) + (d[0] * inv + 127) / 255);
                d[1] = static_cast<std::uint8_t>(((p >> 8) & 0xff) + (d[1] * inv + 127) / 255);
                d[2] = static_cast<std::uint8_t>(((p >> 16) & 0xff) + (d[2] * inv + 127) / 255);
                d[3] = static_cast<std::uint8_t>(a + (d[3] * inv + 127) / 255);
            }
        }
    }

    /// A frame of `width` × `height` to grab into: one of the kept frames that nobody else holds, else a
    /// new one (kept while there is room). Its pixels hold an earlier picture; its rows' padding, which
    /// no grab writes, is as it was made: clear.
    PixelBufferRef frameToFill(int width, int height) {
        // After a resize the old sizes would only take up room. One that is still held stays
        // listed until a later call finds it free.
        std::erase_if(frames, [&](const PixelBufferRef& f) {
            return f.use_count() == 1 && (f->width() != width || f->height() != height);
        });
        for (const PixelBufferRef& f : frames)
            if (f.use_count() == 1 && f->width() == width && f->height() == height) {
                // Nobody else holds it, and nobody can take it again but from here: what the last holder
                // read of it is read before it is written again.
                std::atomic_thread_fence(std::memory_order_acquire);
                // The returned copy raises the count to 2, so the same frame cannot be handed out
                // again until its holder lets go.
                return f;
            }
        auto made = std::make_shared<PixelBuffer>(width, height, PixelFormat::bgra);
        // When all places are taken by frames still in use, the new one is not listed and goes
        // away with its last holder.
        if (frames.size() < kKeptFrames) frames.push_back(made);
        return made;
    }

    // Fills a frame from the target and then draws the pointer over it. If a read fails, the frame
    // is not handed out, and a listed one is free to be filled next time.
    std::expected<PixelBufferRef, X11Error> grab() {
        const x11capture::Region region = frameRegion();
        if (region.width <= 0 || region.height <= 0)
            return std::unexpected(X11Error{X11Error::Kind::noWindows, target.wmClass});
        // A display's or a window's read covers every pixel of the frame; an application's starts clear.
        auto frame = frameToFill(region.width, region.height);
        switch (target.kind) {
        case ScreenCaptureTarget::Kind::display:
            if (auto r = read(screen->root, screen->root_depth, region, *frame, 0, 0); !r)
                return std::unexpected(r.error());
            break;
        case ScreenCaptureTarget::Kind::window: {
            auto& cw = windows.front();
            // The pixmap has its own origin, so reading starts at 0, 0 wherever the window is on
            // the screen. Any failure to read is reported as the window having closed.
            auto r = read(cw.pixmap, cw.depth, {0, 0, cw.geometry.width, cw.geometry.height}, *frame, 0, 0);
            if (!r) return std::unexpected(X11Error{X11Error::Kind::windowClosed, {}});
            break;
        }
        case ScreenCaptureTarget::Kind::application:
            // Clear where the application has no window, so the layers below show through.
            std::memset(frame->baseAddress(0), 0, frame->dataSize());
            // Pixels are copied, not blended, so a higher window replaces what lies under it, even
            // where it is transparent. An application without windows yields an empty picture and
            // not an error.
            for (auto& cw : windows) {
                // A window that vanished between the scan and this read is left out of this frame.
                (void)read(cw.pixmap, cw.depth, {0, 0, cw.geometry.width, cw.geometry.height}, *frame,
                           cw.geometry.x, cw.geometry.y);
            }
            break;
        }
        drawCursor(*frame, region);
        return frame;
    }
};

X11Capture::X11Capture(std::unique_ptr<State> state) : state_(std::move(state)) {}
X11Capture::~X11Capture() = default;

int X11Capture::width() const {
    return state_->frameRegion().width;
}
int X11Capture::height() const {
    return state_->frameRegion().height;
}
// Asks the lowest window of the stack when an application has several. Returns nothing for a
// display, which has no window listed, or when no candidate carries a usable pid.
std::optional<int> X11Capture::processID() {
    State& s = *state_;
    if (s.windows.empty()) return std::nullopt;
    // The 1 asks for the atom only if it already exists; if no client has ever used the name, no
    // window can have the property.
    x11capture::Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(s.c, xcb_intern_atom(s.c, 1, 11, "_NET_WM_PID"), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE) return std::nullopt;
    // A window manager's frame has no pid of its own: ask the window, then its children.
    std::vector<xcb_window_t> candidates{s.windows.front().window};
    x11capture::Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(s.c, xcb_query_tree(s.c, s.windows.front().window), nullptr));
    if (tree)
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
            candidates.push_back(xcb_query_tree_children(tree.get())[i]);
    for (auto w : candidates) {
        x11capture::Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(
            s.c, xcb_get_property(s.c, 0, w, atom->atom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        if (p && p->format == 32 && xcb_get_property_value_length(p.get()) >= 4) {
            std::uint32_t pid = 0;
            std::memcpy(&pid, xcb_get_property_value(p.get()), 4);
            // Zero and values that do not fit a positive int cannot be a process id, so the search
            // goes on to the next candidate.
            if (pid > 0 && pid < 0x7fffffff) return static_cast<int>(pid);
        }
    }
    return std::nullopt;
}

void X11Capture::setShowsCursor(bool shows) {
    state_->showsCursor = shows;
}

std::expected<std::unique_ptr<X11Capture>, X11Error> X11Capture::open(const ScreenCaptureTarget& target,
                                                                      const std::string& displayName) {
    auto s = std::make_unique<State>();
    s->target = target;
    int screenNumber = 0;
    // xcb_connect returns an object even when it fails, and that object has to be disconnected
    // too; State owns it already, so each error return below does so.
    s->c = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
    if (xcb_connection_has_error(s->c))
        return std::unexpected(X11Error{X11Error::Kind::noDisplay, displayName});
    // The roots can only be walked, so the number is counted down: for screen 1 it is 1 at the
    // first root and 0 at the second, which is taken.
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(s->c)); it.rem;
         --screenNumber, xcb_screen_next(&it))
        if (screenNumber == 0) s->screen = it.data;
    if (!s->screen) return std::unexpected(X11Error{X11Error::Kind::noDisplay, displayName});

    // xcb caches this data and keeps ownership of it, so it must not be put in a Reply and freed.
    auto need = [&](xcb_extension_t* ext) -> const xcb_query_extension_reply_t* {
        const auto* r = xcb_get_extension_data(s->c, ext);
        return r && r->present ? r : nullptr;
    };
    // Shared memory is the one extension that may be absent, since read() has a slower way without
    // it.
    s->haveShm = need(&xcb_shm_id) != nullptr;
    if (!need(&xcb_xfixes_id)) return std::unexpected(X11Error{X11Error::Kind::missingExtension, "XFIXES"});
    // The extension wants to hear the client's version before other requests are made. The answer
    // is not used, and the unnamed Reply frees it at once; the other version queries below work
    // the same way.
    x11capture::Reply<xcb_xfixes_query_version_reply_t>(
        xcb_xfixes_query_version_reply(s->c, xcb_xfixes_query_version(s->c, 4, 0), nullptr));
    const auto* damage = need(&xcb_damage_id);
    if (!damage) return std::unexpected(X11Error{X11Error::Kind::missingExtension, "DAMAGE"});
    s->damageEvent = damage->first_event;
    x11capture::Reply<xcb_damage_query_version_reply_t>(
        xcb_damage_query_version_reply(s->c, xcb_damage_query_version(s->c, 1, 1), nullptr));

    const xcb_window_t root = s->screen->root;
    if (target.kind != ScreenCaptureTarget::Kind::display) {
        // Windows are read from their Composite pixmaps, which also hold covered and off-screen parts.
        if (!need(&xcb_composite_id))
            return std::unexpected(X11Error{X11Error::Kind::missingExtension, "Composite"});
        x11capture::Reply<xcb_composite_query_version_reply_t>(
            xcb_composite_query_version_reply(s->c, xcb_composite_query_version(s->c, 0, 4), nullptr));
    }
    switch (target.kind) {
    case ScreenCaptureTarget::Kind::display: {
        s->displayRegion = {0, 0, s->screen->width_in_pixels, s->screen->height_in_pixels};
        if (!target.monitor.empty()) {
            if (!need(&xcb_randr_id))
                return std::unexpected(X11Error{X11Error::Kind::missingExtension, "RANDR"});
            x11capture::Reply<xcb_randr_query_version_reply_t>(
                xcb_randr_query_version_reply(s->c, xcb_randr_query_version(s->c, 1, 5), nullptr));
            // The last argument limits the list to active monitors. If the request fails, the loop
            // does not run and the monitor is reported as not found.
            x11capture::Reply<xcb_randr_get_monitors_reply_t> mons(
                xcb_randr_get_monitors_reply(s->c, xcb_randr_get_monitors(s->c, root, 1), nullptr));
            bool found = false;
            for (auto it = mons ? xcb_randr_get_monitors_monitors_iterator(mons.get())
                                : xcb_randr_monitor_info_iterator_t{};
                 mons && it.rem; xcb_randr_monitor_info_next(&it)) {
                // Monitors are named by atoms, so each name takes a round trip to the server
                // before it can be compared.
                x11capture::Reply<xcb_get_atom_name_reply_t> n(
                    xcb_get_atom_name_reply(s->c, xcb_get_atom_name(s->c, it.data->name), nullptr));
                if (!n) continue;
                std::string name(xcb_get_atom_name_name(n.get()),
                                 static_cast<std::size_t>(xcb_get_atom_name_name_length(n.get())));
                if (name == target.monitor) {
                    s->displayRegion = {it.data->x, it.data->y, it.data->width, it.data->height};
                    found = true;
                    break;
                }
            }
            if (!found) return std::unexpected(X11Error{X11Error::Kind::noSuchMonitor, target.monitor});
        }
        // Damage on the root reports drawing anywhere on the screen, windows included.
        const auto d = xcb_generate_id(s->c);
        // The id is not kept, because drain() takes it from the event. Drawing on another monitor
        // sets `dirty` too, so it also brings a new frame.
        xcb_damage_create(s->c, d, root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        s->dirty = true; // the screen has content from the start
        break;
    }
    case ScreenCaptureTarget::Kind::window: {
        auto cw = s->redirect(target.window);
        if (!cw) return std::unexpected(X11Error{X11Error::Kind::noSuchWindow, {}});
        s->windows.push_back(*cw);
        // A freshly named pixmap may hold nothing yet: the first frame waits for the first damage.
        s->dirty = false;
        break;
    }
    case ScreenCaptureTarget::Kind::application: {
        x11capture::Reply<xcb_intern_atom_reply_t> atom(
            xcb_intern_atom_reply(s->c, xcb_intern_atom(s->c, 1, 8, "WM_CLASS"), nullptr));
        s->wmClassAtom = atom ? atom->atom : static_cast<xcb_atom_t>(XCB_ATOM_WM_CLASS);
        // On the root this reports top-level windows being created, mapped, restacked or
        // destroyed, which drain() turns into a rescan.
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(s->c, root, XCB_CW_EVENT_MASK, &mask);
        // Finding no window is not an error: the application may open one later, and the next
        // rescan picks it up.
        s->rescanApplication();
        s->dirty = false;
        break;
    }
    }
    // Requests without a reply, such as creating the damage, may still sit in xcb's buffer; the
    // server would not start reporting until they are sent.
    xcb_flush(s->c);
    return std::unique_ptr<X11Capture>(new X11Capture(std::move(s)));
}

// Waits at most once, up to the timeout. An empty reference means nothing has changed, and an
// error means the target or the connection is gone or could not be read.
std::expected<PixelBufferRef, X11Error> X11Capture::nextFrame(std::chrono::milliseconds timeout) {
    State& s = *state_;
    xcb_flush(s.c);
    // Events that xcb has already read from the socket would not wake the poll below, so the queue
    // has to be emptied before sleeping.
    if (auto r = s.drain(); !r) return std::unexpected(r.error());
    if (!s.dirty) {
        pollfd p{xcb_get_file_descriptor(s.c), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(timeout.count()));
        if (auto r = s.drain(); !r) return std::unexpected(r.error());
    }
    // Comes before the grab so that closed windows are dropped and new ones are in the picture.
    if (s.rescan) {
        s.rescan = false;
        s.rescanApplication();
    }
    s.pollCursor();
    if (!s.dirty) return PixelBufferRef{};
    // Cleared before the grab; a change noticed later then sets it again and is not wiped out.
    s.dirty = false;
    auto frame = s.grab();
    xcb_flush(s.c);
    return frame;
}

// Resizes by averaging blocks of source pixels. Both sizes must be above zero, since they are
// divisors. The source may be premultiplied, as grabbed frames with a pointer are, because all
// four channels are averaged alike.
PixelBufferRef scaleBgra(const PixelBuffer& source, int width, int height) {
    auto out = std::make_shared<PixelBuffer>(width, height, PixelFormat::bgra);
    const double sx = static_cast<double>(source.width()) / width,
                 sy = static_cast<double>(source.height()) / height;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = out->baseAddress(0) + static_cast<std::size_t>(y) * out->bytesPerRow(0);
        // Each output pixel averages the source pixels its footprint covers (at least one).
        const int y0 = std::min(source.height() - 1, static_cast<int>(y * sy));
        const int y1 = std::max(y0 + 1, std::min(source.height(), static_cast<int>((y + 1) * sy)));
        for (int x = 0; x < width; ++x) {
            // From 3 pixels to 2 the step is 1.5: output 0 takes source 0, output 1 takes sources
            // 1 and 2. When enlarging 2 to 4 the step is 0.5 and the footprint can be empty, so
            // the lower bound of one pixel makes outputs 0 and 1 both repeat source 0.
            const int x0 = std::min(source.width() - 1, static_cast<int>(x * sx));
            const int x1 = std::max(x0 + 1, std::min(source.width(), static_cast<int>((x + 1) * sx)));
            std::uint32_t sum[4] = {0, 0, 0, 0};
            for (int yy = y0; yy < y1; ++yy) {
                const std::uint8_t* s =
                    source.baseAddress(0) + static_cast<std::size_t>(yy) * source.bytesPerRow(0) + x0 * 4;
                for (int xx = x0; xx < x1; ++xx, s += 4)
                    for (int k = 0; k < 4; ++k)
                        sum[k] += s[k];
            }
            // Adding half of n before dividing rounds to the nearest: a sum of 3 over 2 pixels
            // gives (3 + 1) / 2 = 2.
            const std::uint32_t n = static_cast<std::uint32_t>((y1 - y0) * (x1 - x0));
            for (int k = 0; k < 4; ++k)
                row[x * 4 + k] = static_cast<std::uint8_t>((sum[k] + n / 2) / n);
        }
    }
    out->attachments = source.attachments;
    return out;
}

} // namespace divezuz
