// The show benchmark's game: an X client whose window redraws every one of its pixels every frame, as a
// game does, at a steady rate. It shows GamePattern scrolling under the window, the frames put from shared
// memory, so that the game itself costs the X server one copy a frame and itself next to nothing.
//   moving_game WIDTH HEIGHT FPS TITLE CLASS
// Runs until it is ended (SIGTERM) or its X server goes away.
#include "bench/GamePattern.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

volatile std::sig_atomic_t ending = 0;

void end(int) {
    ending = 1;
}

void setText(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
             const std::string& text) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, type, 8, std::uint32_t(text.size()),
                        text.data());
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

void addNanoseconds(timespec& t, long ns) {
    t.tv_nsec += ns;
    while (t.tv_nsec >= 1'000'000'000) {
        t.tv_nsec -= 1'000'000'000;
        ++t.tv_sec;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT FPS TITLE CLASS\n", argv[0]);
        return 2;
    }
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]), fps = std::atoi(argv[3]);
    if (width < 16 || height < 16 || width > 4096 || height > 4096 || fps < 1 || fps > 240) {
        std::fprintf(stderr, "moving_game: size or rate out of range\n");
        return 2;
    }
    std::signal(SIGTERM, end);
    std::signal(SIGINT, end);

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "moving_game: no X server\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (screen->root_depth != 24) {
        std::fprintf(stderr, "moving_game: the screen is not 24 bits deep\n");
        return 1;
    }

    const divezuz::bench::GamePattern pattern(width, height);
    const std::size_t bytes = pattern.stride() * std::size_t(pattern.patternHeight());
    const int segmentID = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (segmentID < 0) {
        std::fprintf(stderr, "moving_game: shmget: %s\n", std::strerror(errno));
        return 1;
    }
    void* shared = shmat(segmentID, nullptr, 0);
    // Gone once both ends detach, also when this process is killed.
    shmctl(segmentID, IPC_RMID, nullptr);
    if (shared == reinterpret_cast<void*>(-1)) {
        std::fprintf(stderr, "moving_game: shmat: %s\n", std::strerror(errno));
        return 1;
    }
    std::memcpy(shared, pattern.pixels(), bytes);
    const xcb_shm_seg_t segment = xcb_generate_id(c);
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_shm_attach_checked(c, segment, std::uint32_t(segmentID), 1));
    if (error) {
        std::fprintf(stderr, "moving_game: the X server cannot share memory\n");
        std::free(error);
        return 1;
    }

    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {screen->black_pixel};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, std::uint16_t(width),
                      std::uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL, values);
    const std::string title = argv[4], wmClass = std::string(argv[4]) + '\0' + argv[5] + '\0';
    setText(c, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, title);
    setText(c, window, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), title);
    setText(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, wmClass);
    const std::uint32_t pid = std::uint32_t(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                        &pid);
    xcb_map_window(c, window);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    xcb_flush(c);

    // Each frame at its due time on the monotonic clock; one drawn late moves the times after it, as a
    // game that falls behind skips ahead rather than drawing its missed frames back to back.
    const long interval = 1'000'000'000L / fps;
    timespec due;
    clock_gettime(CLOCK_MONOTONIC, &due);
    for (long frame = 0; !ending; ++frame) {
        xcb_shm_put_image(c, window, gc, std::uint16_t(pattern.patternWidth()),
                          std::uint16_t(pattern.patternHeight()), std::uint16_t(pattern.frameX(frame)),
                          std::uint16_t(pattern.frameY(frame)), std::uint16_t(width), std::uint16_t(height),
                          0, 0, 24, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment, 0);
        // A round trip: the frame is on the screen before the next is due, never queued behind it.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        if (xcb_connection_has_error(c)) break;
        addNanoseconds(due, interval);
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > due.tv_sec || (now.tv_sec == due.tv_sec && now.tv_nsec > due.tv_nsec)) due = now;
        while (!ending && clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
        }
    }
    xcb_shm_detach(c, segment);
    xcb_disconnect(c);
    shmdt(shared);
    return 0;
}
