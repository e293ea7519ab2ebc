#pragma once
/// An X server of the test's own (Xvfb) on a display number it picks itself, and a small X client
/// that draws known colours, moves windows and the pointer.

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace divezuz::testing {

class XvfbServer {
public:
    /// Starts Xvfb with one screen of `width` × `height` × 24 and waits until it accepts clients.
    /// `running()` is false when Xvfb is missing or did not start.
    explicit XvfbServer(int width = 1920, int height = 1080);
    ~XvfbServer();

    bool running() const { return process_ != nullptr; }
    /// Why it is not running, with what Xvfb printed; empty while it runs.
    const std::string& failure() const { return failure_; }
    /// ":N"
    const std::string& display() const { return display_; }
    /// Runs an X client program (xrandr…) against this server; its exit code.
    int runClient(const std::vector<std::string>& argv);

private:
    TempDir dir_{"divezuz-xvfb"};
    std::unique_ptr<Process> process_;
    std::string display_;
    std::string failure_;
};

/// Waits (up to 10 s) for a window manager to announce itself on `display`.
bool waitForWindowManager(const std::string& display);

/// Solid colours as 0xRRGGBB.
class X11TestClient {
public:
    explicit X11TestClient(const std::string& display);
    ~X11TestClient();
    X11TestClient(const X11TestClient&) = delete;
    X11TestClient& operator=(const X11TestClient&) = delete;

    bool connected() const;
    /// A mapped top-level window filled with `rgb`, WM_CLASS "instance\0wmClass\0" when given.
    std::uint32_t createWindow(int x, int y, int width, int height, std::uint32_t rgb,
                               const std::string& wmClass = {});
    void fill(std::uint32_t window, int x, int y, int width, int height, std::uint32_t rgb);
    void fillRoot(int x, int y, int width, int height, std::uint32_t rgb);
    /// Sets _NET_WM_NAME and WM_NAME, as toolkits do for their windows' titles.
    void setTitle(std::uint32_t window, const std::string& title);
    /// Sets _NET_WM_PID, as toolkits do for their windows.
    void setProcessID(std::uint32_t window, std::uint32_t pid);
    void moveResize(std::uint32_t window, int x, int y, int width, int height);
    void raise(std::uint32_t window);
    /// Gives the window the keyboard focus, as a window manager would when the user clicks it.
    void focus(std::uint32_t window);
    void destroy(std::uint32_t window);
    /// Moves the pointer through XTest, as a user would.
    void movePointer(int x, int y);
    /// Waits until the server has handled every request sent so far.
    void sync();

private:
    void fillDrawable(std::uint32_t drawable, int x, int y, int width, int height, std::uint32_t rgb);
    xcb_connection_t* c_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint32_t gc_ = 0;
};

} // namespace divezuz::testing
