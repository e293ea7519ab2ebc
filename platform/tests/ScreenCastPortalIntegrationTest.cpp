#include "platform/dispatch/ThreadPolicy.h"
#include "platform/screencast/ScreenCastPortal.h"
#include "tests/support/PipeWireServer.h"
#include "tests/support/PipeWireVideoProducer.h"
#include "tests/support/PortalScreenCast.h"
#include "tests/support/ThreadState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace divezuz;
using namespace divezuz::testing;
using namespace std::chrono_literals;

namespace {

/// Collects the one answer of a pick, and on which thread it came.
class AnswerBox {
public:
    std::function<void(ScreenCastAnswer)> receiver() {
        return [this](ScreenCastAnswer answer) {
            std::lock_guard guard(lock_);
            ++count_;
            thread_ = std::this_thread::get_id();
            answer_ = std::move(answer);
            changed_.notify_all();
        };
    }
    /// Takes the answer once it came (within a bound far beyond any healthy run).
    std::optional<ScreenCastAnswer> wait(std::chrono::seconds limit = 60s) {
        std::unique_lock guard(lock_);
        changed_.wait_for(guard, limit, [&] { return count_ > 0; });
        return std::exchange(answer_, std::nullopt);
    }
    int count() {
        std::lock_guard guard(lock_);
        return count_;
    }
    std::thread::id thread() {
        std::lock_guard guard(lock_);
        return thread_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int count_ = 0;
    std::thread::id thread_;
    std::optional<ScreenCastAnswer> answer_;
};

/// The portal thread as the kernel names it.
std::set<pid_t> portalThreads() {
    return threadIDsNamed(shortThreadName("screencast.portal"));
}

/// Waits until no portal thread is left: the last owner may let go on that thread itself, which then ends
/// right after.
bool portalThreadGone() {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!portalThreads().empty()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

/// Options that reach the portal of `desktop`, with the parent window the tests look for.
ScreenCastOptions optionsFor(const PortalScreenCast& desktop, std::chrono::milliseconds answerTimeout = 20s) {
    return {.busAddress = desktop.busAddress(), .answerTimeout = answerTimeout, .parentWindow = "x11:1a2b"};
}

/// A pick run to its answer, and the request that keeps the process's portal connection open: once nothing
/// holds it, the portal itself cleans up whatever the client left open.
struct Pick {
    std::unique_ptr<ScreenCastRequest> request;
    ScreenCastAnswer answer;
};

Pick pick(const PortalScreenCast& desktop, std::chrono::milliseconds answerTimeout = 20s) {
    AnswerBox box;
    Pick out{pickScreenContent(optionsFor(desktop, answerTimeout), box.receiver()),
             std::unexpected(ScreenCastError{ScreenCastError::Kind::failed, "no answer in time"})};
    if (auto answer = box.wait()) out.answer = std::move(*answer);
    return out;
}

/// Waits until `count` calls starting with `prefix` are logged.
bool waitForCalls(PortalScreenCast& desktop, std::string_view prefix, int count) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        const auto calls = desktop.calls();
        if (std::count_if(calls.begin(), calls.end(), [&](const auto& c) { return c.starts_with(prefix); }) >=
            count)
            return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
}

/// A desktop with PipeWire, a live video node ("the screen") and the portal with the test back end.
class ScreenCastPortalIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pw.ok()) << pw.error();
        // Our test producer, not GStreamer's pipewiresink: under load that one sometimes sent a second
        // consumer nothing after the first had gone.
        producer = std::make_unique<PipeWireVideoProducer>(
            pw, std::vector<std::string>{"--size", "640x360", "--rate", "30"});
        const auto made = producer->node();
        ASSERT_TRUE(made) << "the video producer did not start: " << producer->output();
        node = *made;
        ASSERT_NE(node, 0u);
        portal = std::make_unique<PortalScreenCast>(PortalScreenCast::Options{.env = pw.env()});
        ASSERT_TRUE(portal->ok()) << portal->error();
    }

    PipeWireServer pw;
    std::unique_ptr<PipeWireVideoProducer> producer;
    std::uint32_t node = 0;
    std::unique_ptr<PortalScreenCast> portal;
};

TEST_F(ScreenCastPortalIntegration, PickedMonitorGivesSessionWhoseRemoteReadsTheNode) {
    ASSERT_TRUE(portal->startPicks(node, PortalScreenCast::StartSource::monitor, 1920, 1080, 10, 20));
    AnswerBox box;
    auto request = pickScreenContent(optionsFor(*portal), box.receiver());
    auto answer = box.wait();
    ASSERT_TRUE(answer);
    ASSERT_TRUE(*answer) << answer->error().message() << portal->logs();
    EXPECT_NE(box.thread(), std::this_thread::get_id());
    auto session = **answer;
    EXPECT_EQ(session->stream().node, node);
    EXPECT_EQ(session->stream().type, ScreenCastSession::SourceType::monitor);
    EXPECT_EQ(session->stream().width, 1920);
    EXPECT_EQ(session->stream().height, 1080);
    EXPECT_EQ(session->stream().x, 10);
    EXPECT_EQ(session->stream().y, 20);
    EXPECT_FALSE(session->isClosed());
    // What the back end was asked: both kinds, one stream, the pointer drawn in, no kept choice, our window.
    EXPECT_TRUE(portal->waitForCall("SelectSources types=3 multiple=false cursor_mode=2 persist_mode=-"))
        << ::testing::PrintToString(portal->calls());
    EXPECT_TRUE(portal->waitForCall("Start parent_window=x11:1a2b"))
        << ::testing::PrintToString(portal->calls());
    EXPECT_EQ(session->cursorMode(), ScreenCastSession::CursorMode::embedded);

    // Each capture gets its own descriptor; a real consumer reads frames of the node through it alone: it
    // is given no other way to reach the server.
    auto consumerEnv = pw.env();
    consumerEnv["PIPEWIRE_REMOTE"] = (pw.dir() / "no-such-socket").string();
    consumerEnv["XDG_RUNTIME_DIR"] = (pw.dir() / "no-such-folder").string();
    for (int capture = 0; capture < 2; ++capture) {
        auto remote = session->openRemote();
        ASSERT_TRUE(remote) << remote.error().message();
        const int flags = ::fcntl(*remote, F_GETFD);
        ASSERT_GE(flags, 0);
        EXPECT_TRUE(flags & FD_CLOEXEC);
        const int inherited = ::dup(*remote);
        auto read = run({"gst-launch-1.0", "-q", "pipewiresrc", "fd=" + std::to_string(inherited),
                         "path=" + std::to_string(node), "stream-properties=props,media.type=Video",
                         "num-buffers=3", "!", "fakesink"},
                        30s, consumerEnv);
        ::close(inherited);
        ::close(*remote);
        EXPECT_EQ(read.exitCode, 0) << read.output;
    }

    // Letting go of the session ends the sharing at the desktop.
    const auto handle = portal->waitForCall("CreateSession ")->substr(std::strlen("CreateSession "));
    session.reset();
    answer.reset();
    EXPECT_TRUE(portal->waitForCall("Session.Close " + handle)) << ::testing::PrintToString(portal->calls());
}

TEST_F(ScreenCastPortalIntegration, PickedWindowWithoutSizeIsAWindowOfUnknownSize) {
    ASSERT_TRUE(portal->startPicks(node, PortalScreenCast::StartSource::window));
    auto answer = pick(*portal).answer;
    ASSERT_TRUE(answer) << answer.error().message() << portal->logs();
    EXPECT_EQ((*answer)->stream().node, node);
    EXPECT_EQ((*answer)->stream().type, ScreenCastSession::SourceType::window);
    EXPECT_EQ((*answer)->stream().width, 0);
    EXPECT_EQ((*answer)->stream().height, 0);
}

/// What the portal offers decides what it is asked for: only displays and windows, and the pointer
/// drawn in where the desktop can, else sent beside the picture, else left out.
TEST_F(ScreenCastPortalIntegration, AsksForWhatThePortalOffers) {
    struct Case {
        std::uint32_t sourceTypes, cursorModes;
        const char* selected;
        ScreenCastSession::CursorMode mode;
    };
    for (const Case& c : {Case{7, 7, "SelectSources types=3 multiple=false cursor_mode=2",
                               ScreenCastSession::CursorMode::embedded},
                          Case{2, 5, "SelectSources types=2 multiple=false cursor_mode=4",
                               ScreenCastSession::CursorMode::metadata},
                          Case{1, 1, "SelectSources types=1 multiple=false cursor_mode=1",
                               ScreenCastSession::CursorMode::hidden}}) {
        SCOPED_TRACE(c.selected);
        PortalScreenCast desktop(
            {.env = pw.env(), .sourceTypes = c.sourceTypes, .cursorModes = c.cursorModes});
        ASSERT_TRUE(desktop.ok()) << desktop.error();
        ASSERT_TRUE(desktop.startPicks(node, PortalScreenCast::StartSource::monitor));
        auto answer = pick(desktop).answer;
        ASSERT_TRUE(answer) << answer.error().message() << desktop.logs();
        EXPECT_EQ((*answer)->cursorMode(), c.mode);
        EXPECT_TRUE(desktop.waitForCall(c.selected)) << ::testing::PrintToString(desktop.calls());
    }
}

/// The portal with the test back end and no PipeWire: for what happens before and after a picture.
class ScreenCastPortalFlowIntegration : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(portal.ok()) << portal.error(); }
    PortalScreenCast portal{{}};
};

TEST_F(ScreenCastPortalFlowIntegration, CancelAndErrorOfThePickerAreTold) {
    ASSERT_TRUE(portal.startAnswers("cancel"));
    auto [request, cancelled] = pick(portal);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind, ScreenCastError::Kind::cancelled);
    // The session opened for the picker is closed with it.
    const auto first = portal.waitForCall("CreateSession ")->substr(std::strlen("CreateSession "));
    EXPECT_TRUE(portal.waitForCall("Session.Close " + first)) << ::testing::PrintToString(portal.calls());

    ASSERT_TRUE(portal.startAnswers("error"));
    auto failed = pick(portal).answer;
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, ScreenCastError::Kind::failed);
    EXPECT_NE(failed.error().message().find("xdg-desktop-portal-gnome"), std::string::npos)
        << failed.error().message();
}

TEST_F(ScreenCastPortalFlowIntegration, UnansweredStepFailsAfterTheBoundAndClosesItsRequest) {
    ASSERT_TRUE(portal.hangCreateSession());
    auto [request, answer] = pick(portal, 2s);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, ScreenCastError::Kind::failed);
    EXPECT_NE(answer.error().detail.find("did not answer"), std::string::npos) << answer.error().detail;
    EXPECT_NE(answer.error().message().find("xdg-desktop-portal"), std::string::npos);
    EXPECT_TRUE(portal.waitForCall("Request.Close ")) << ::testing::PrintToString(portal.calls());
}

TEST_F(ScreenCastPortalFlowIntegration, DroppingARequestWhileThePickerIsOpenClosesItAndNeverAnswers) {
    ASSERT_TRUE(portal.startAnswers("hang"));
    AnswerBox dropped;
    auto request = pickScreenContent(optionsFor(portal), dropped.receiver());
    ASSERT_TRUE(portal.waitForCall("Start ")) << ::testing::PrintToString(portal.calls());
    const auto session = portal.waitForCall("CreateSession ")->substr(std::strlen("CreateSession "));
    // A second open picker keeps the portal connection of the process, so what closes the first is ours.
    AnswerBox kept;
    auto keeper = pickScreenContent(optionsFor(portal), kept.receiver());
    ASSERT_TRUE(waitForCalls(portal, "Start ", 2));
    EXPECT_EQ(portalThreads().size(), 1u);
    request.reset();
    EXPECT_TRUE(portal.waitForCall("Request.Close ")) << ::testing::PrintToString(portal.calls());
    EXPECT_TRUE(portal.waitForCall("Session.Close " + session)) << ::testing::PrintToString(portal.calls());
    keeper.reset();

    // A later pick runs on the same portal thread after everything the dropped one left behind.
    ASSERT_TRUE(portal.startAnswers("cancel"));
    auto later = pick(portal).answer;
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().kind, ScreenCastError::Kind::cancelled);
    EXPECT_EQ(dropped.count(), 0);
    // With no request or session left, neither is the thread that served them.
    EXPECT_TRUE(portalThreadGone());
}

TEST_F(ScreenCastPortalFlowIntegration, SessionEndedByTheDesktopIsToldOnce) {
    ASSERT_TRUE(portal.startPicks(42, PortalScreenCast::StartSource::monitor));
    auto [request, answer] = pick(portal);
    ASSERT_TRUE(answer) << answer.error().message() << portal.logs();
    auto session = *answer;
    AnswerBox told; // counts the calls; the answer itself is not used
    std::thread::id toldOn;
    auto watch = session->onClosed([&] {
        toldOn = std::this_thread::get_id();
        told.receiver()(std::unexpected(ScreenCastError{}));
    });
    ASSERT_TRUE(portal.closeSession());
    ASSERT_TRUE(told.wait());
    EXPECT_TRUE(session->isClosed());
    EXPECT_NE(toldOn, std::this_thread::get_id());
    auto remote = session->openRemote();
    EXPECT_FALSE(remote);

    // A watch made after the end is still told, once.
    AnswerBox late;
    auto lateWatch = session->onClosed([&] { late.receiver()(std::unexpected(ScreenCastError{})); });
    ASSERT_TRUE(late.wait());
    // The desktop closed it: nothing is left to close when the session goes.
    const auto handle = portal.waitForCall("CreateSession ")->substr(std::strlen("CreateSession "));
    session.reset();
    answer = std::unexpected(ScreenCastError{});
    ASSERT_TRUE(portal.startAnswers("cancel"));
    ASSERT_FALSE(pick(portal).answer); // a round trip behind whatever the drop sent
    for (const auto& line : portal.calls())
        EXPECT_NE(line, "Session.Close " + handle);
    EXPECT_EQ(told.count(), 1);
    EXPECT_EQ(late.count(), 1);
}

TEST_F(ScreenCastPortalFlowIntegration, PortalLeavingTheBusEndsTheSession) {
    ASSERT_TRUE(portal.startPicks(42, PortalScreenCast::StartSource::window));
    auto [request, answer] = pick(portal);
    ASSERT_TRUE(answer) << answer.error().message() << portal.logs();
    AnswerBox told;
    auto watch = (*answer)->onClosed([&] { told.receiver()(std::unexpected(ScreenCastError{})); });
    ASSERT_TRUE(portal.stopPortal());
    ASSERT_TRUE(told.wait());
    EXPECT_TRUE((*answer)->isClosed());
}

TEST(ScreenCastPortalAbsentIntegration, DesktopWithoutScreenSharingFailsWithWhatToInstall) {
    struct Case {
        PortalScreenCast::Options desktop;
        const char* detail;
    };
    const Case cases[] = {
        {{.env = {}, .startPortal = false}, "No desktop portal"},
        {{.env = {}, .startPortal = true, .screenCast = false}, "has no screen sharing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        PortalScreenCast desktop(c.desktop);
        ASSERT_TRUE(desktop.ok()) << desktop.error();
        auto answer = pick(desktop).answer;
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().kind, ScreenCastError::Kind::failed);
        EXPECT_NE(answer.error().detail.find(c.detail), std::string::npos) << answer.error().detail;
        for (const char* package :
             {"xdg-desktop-portal-gnome", "xdg-desktop-portal-kde", "xdg-desktop-portal-wlr"})
            EXPECT_NE(answer.error().message().find(package), std::string::npos) << answer.error().message();
    }
}

} // namespace
