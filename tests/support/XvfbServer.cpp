/*
 * Starts a virtual X server for a test and acts as an X client on it through xcb. The server's
 * constructor launches Xvfb, learns the display number through a pipe and keeps either the running
 * process or a failure text. Clients then connect by display string. Their requests are queued on
 * the connection, and methods that change windows or the pointer end with sync(), which waits
 * until the server has handled them, while plain fills are only flushed.
 */
#include "tests/support/XvfbServer.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace divezuz::testing {

XvfbServer::XvfbServer(int width, int height) {
    if (!haveProgram("Xvfb")) {
        failure_ = "Xvfb is not installed";
        return;
    }
    int fds[2];
    if (::pipe2(fds, 0) != 0) {
        failure_ = std::string("Xvfb's pipe: ") + std::strerror(errno);
        return;
    }
    // Xvfb writes the display number it chose to this pipe once it accepts clients; the child
    // inherits the write end.
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    // Held locally until a display number arrives, so a failed start drops the process when the
    // constructor returns. With -noreset the server keeps its state after its last client
    // disconnects.
    auto proc = std::make_unique<Process>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                 std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten",
                                 "tcp", "-noreset"},
        std::map<std::string, std::string>{}, dir_ / "xvfb.log");
    ::close(fds[1]);
    std::string number;
    // Reads byte by byte up to the newline: "99\n" makes the display ":99". The 20 seconds apply
    // to each wait for a byte. If Xvfb exits early, the read meets end of file, because our copy
    // of the write end is already closed.
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0) break;
        char ch;
        if (::read(fds[0], &ch, 1) != 1 || ch == '\n') break;
        number += ch;
    }
    ::close(fds[0]);
    if (number.empty()) {
        failure_ = "Xvfb did not start: " + readFile(dir_ / "xvfb.log");
        return;
    }
    display_ = ":" + number;
    process_ = std::move(proc);
}

XvfbServer::~XvfbServer() {
    // The process is absent when the start failed.
    if (process_) process_->stop();
}

// The command gets 30 seconds and sees this server through DISPLAY; the result is -1 when it was
// killed by a signal or not started.
int XvfbServer::runClient(const std::vector<std::string>& argv) {
    return run(argv, std::chrono::seconds(30), {{"DISPLAY", display_}}).exitCode;
}

// A window manager following the EWMH convention puts a window id in this root property, so its
// presence shows that one is running. There are up to 100 tries with 100 ms pauses, about ten
// seconds; a failed connection returns false at once.
bool waitForWindowManager(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    bool found = false;
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const char* name = "_NET_SUPPORTING_WM_CHECK";
        // The atom is created if it does not exist yet, so the loop can start before the window
        // manager does.
        auto* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        for (int i = 0; atom && i < 100 && !found; ++i) {
            auto* reply = xcb_get_property_reply(
                c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
            // One 32-bit window id is 4 bytes; a property not yet set has length 0.
            found = reply && xcb_get_property_value_length(reply) == 4;
            std::free(reply);
            if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::free(atom);
    }
    xcb_disconnect(c);
    return found;
}

X11TestClient::X11TestClient(const std::string& display) {
    c_ = xcb_connect(display.c_str(), nullptr);
    // xcb_connect returns an object even on failure, so c_ is kept for connected() to report on
    // and for the destructor to release.
    if (xcb_connection_has_error(c_)) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    root_ = screen->root;
    gc_ = xcb_generate_id(c_);
    xcb_create_gc(c_, gc_, root_, 0, nullptr);
}

// Closing the connection also makes the server drop the windows and graphics context created
// through it.
X11TestClient::~X11TestClient() {
    if (c_) xcb_disconnect(c_);
}

bool X11TestClient::connected() const {
    return c_ && !xcb_connection_has_error(c_);
}

std::uint32_t X11TestClient::createWindow(int x, int y, int width, int height, std::uint32_t rgb,
                                          const std::string& wmClass) {
    const std::uint32_t w = xcb_generate_id(c_);
    const std::uint32_t values[] = {rgb, 1}; // background pixel, override-redirect off
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, values);
    if (!wmClass.empty()) {
        // WM_CLASS holds two zero-terminated strings, instance and class, here the same: "demo"
        // becomes 10 bytes.
        const std::string value = wmClass + std::string(1, '\0') + wmClass + std::string(1, '\0');
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(value.size()), value.data());
    }
    xcb_map_window(c_, w);
    // Drawing on a window that is not yet visible is lost, which can happen when a window manager
    // delays the mapping; the background pixel still gives the window its colour once it appears.
    fill(w, 0, 0, width, height, rgb);
    sync();
    return w;
}

// The one graphics context is shared by all fills, so the colour is set anew each time. Flushing
// sends the requests without waiting for the server to draw.
void X11TestClient::fillDrawable(std::uint32_t drawable, int x, int y, int width, int height,
                                 std::uint32_t rgb) {
    xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &rgb);
    const xcb_rectangle_t r{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                            static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
    xcb_poly_fill_rectangle(c_, drawable, gc_, 1, &r);
    xcb_flush(c_);
}

void X11TestClient::fill(std::uint32_t window, int x, int y, int width, int height, std::uint32_t rgb) {
    fillDrawable(window, x, y, width, height, rgb);
}

void X11TestClient::fillRoot(int x, int y, int width, int height, std::uint32_t rgb) {
    // Drawing on the root needs IncludeInferiors off: mapped windows keep their content.
    fillDrawable(root_, x, y, width, height, rgb);
}

void X11TestClient::setTitle(std::uint32_t window, const std::string& title) {
    // Each lookup is a round trip to the server and gives XCB_ATOM_NONE when no reply comes.
    auto atom = [this](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    };
    const auto length = static_cast<std::uint32_t>(title.size());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        length, title.data());
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, length,
                        title.data());
    sync();
}

void X11TestClient::setProcessID(std::uint32_t window, std::uint32_t pid) {
    // 11 is the length of "_NET_WM_PID".
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, 11, "_NET_WM_PID"), nullptr);
    if (!atom) return;
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, atom->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
    std::free(atom);
    sync();
}

void X11TestClient::moveResize(std::uint32_t window, int x, int y, int width, int height) {
    // The values must follow the order of the mask bits: x, y, width, height. A negative position
    // survives the cast, since the server reads the low 16 bits as signed. Under a window manager
    // the request may be redirected to it, so the move can still be pending after sync().
    const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                    static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    xcb_configure_window(c_, window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    sync();
}

void X11TestClient::raise(std::uint32_t window) {
    const std::uint32_t mode = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c_, window, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
    sync();
}

// The server refuses focus for a window that is not viewable, and that error is not reported here.
// If the window later goes away, focus reverts to the pointer root.
void X11TestClient::focus(std::uint32_t window) {
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    sync();
}

void X11TestClient::destroy(std::uint32_t window) {
    xcb_destroy_window(c_, window);
    sync();
}

void X11TestClient::movePointer(int x, int y) {
    // XTEST moves the pointer as a real device would; the detail value 0 makes the coordinates
    // absolute on the root window.
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<std::int16_t>(x),
                        static_cast<std::int16_t>(y), 0);
    sync();
}

// The server handles one connection's requests in order, so a reply to this cheap query means that
// all earlier ones were processed. The reply itself is discarded.
void X11TestClient::sync() {
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

} // namespace divezuz::testing
