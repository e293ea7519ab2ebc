// A display chosen in the desktop's picker, captured for real: the portal frontend with our test back
// end on a private bus, PipeWire and WirePlumber, and a producer whose picture tells frames apart.
#include "VavirAzozuzOda/sources/ScreenSource.h"
#include "platform/image/ImageContext.h"
#include "platform/screencast/ScreenCastPortal.h"
#include "tests/support/PipeWireServer.h"
#include "tests/support/PipeWireVideoProducer.h"
#include "tests/support/PortalScreenCast.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

namespace divezuz {
namespace {

using namespace std::chrono_literals;

/// Waits for `done` without a fixed pause: the capture runs on its own thread.
template <class F> bool eventually(F done, std::chrono::milliseconds limit = 20s) {
    // The steady clock does not jump when the system time is set. The condition is asked before
    // the limit is looked at, so it runs at least once, even with a limit of zero.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Each test calls share() to build the chain from producer to portal to session, then gives the
// session to a ScreenSource. The chain is kept in members, so the node and the private bus outlive
// the test body and the source in it.
class ScreenSourcePortalIntegration : public ::testing::Test {
protected:
    /// The producer's node, shared as a monitor of `width` × `height` through a fresh session.
    std::shared_ptr<ScreenCastSession> share(const std::vector<std::string>& producerArgs) {
        // The producer comes first because the portal has to be told which node to hand out.
        // Another call in the same test would replace both the producer and the portal.
        producer_ = std::make_unique<testing::PipeWireVideoProducer>(server_, producerArgs);
        const auto node = producer_->node();
        if (!node) {
            // ASSERT macros cannot be used in a function that returns a value, so a failure is
            // recorded here and null returned. Callers must check the session before they use it.
            ADD_FAILURE() << "the producer made no node: " << producer_->output();
            return nullptr;
        }
        testing::PortalScreenCast::Options options;
        options.env = server_.env();
        portal_ = std::make_unique<testing::PortalScreenCast>(options);
        if (!portal_->ok()) {
            ADD_FAILURE() << portal_->error();
            return nullptr;
        }
        EXPECT_TRUE(portal_->startPicks(*node, testing::PortalScreenCast::StartSource::monitor));
        // Declared before the request, so that on the early return below the request is destroyed
        // first, while the promise its callback refers to still exists.
        std::promise<ScreenCastAnswer> answered;
        ScreenCastOptions pick;
        pick.busAddress = portal_->busAddress();
        auto request = pickScreenContent(pick, [&](ScreenCastAnswer a) { answered.set_value(std::move(a)); });
        auto future = answered.get_future();
        if (future.wait_for(30s) != std::future_status::ready) {
            ADD_FAILURE() << "the portal never answered\n" << portal_->logs();
            return nullptr;
        }
        auto answer = future.get();
        if (!answer) {
            ADD_FAILURE() << answer.error().message() << "\n" << portal_->logs();
            return nullptr;
        }
        return *answer;
    }

    /// The colour at (x, y) of what the source shows now, straight RGBA.
    static std::array<int, 4> colourAt(const ScreenSource& source, int x, int y) {
        // With no picture or no bitmap the result is four zeros. The expected colours have alpha
        // 255, so a missing frame shows up as a mismatch and not as a crash.
        auto image = source.image(SourceTime{});
        if (!image) return {};
        ImageContext context("test", ImageContext::Renderer::cpu);
        auto bitmap = context.createBitmap(*image, image->extent());
        if (!bitmap) return {};
        const std::uint8_t* p = bitmap->pixel(x, y);
        return {p[0], p[1], p[2], p[3]};
    }

    void SetUp() override {
        // A server that did not come up skips the test instead of failing it. Skipping in SetUp
        // also keeps the test body from running.
        if (!server_.ok()) GTEST_SKIP() << server_.error();
    }

    // Members are destroyed in reverse order: the portal goes first, then the producer, and the
    // server they were set up with goes last.
    testing::PipeWireServer server_;
    std::unique_ptr<testing::PipeWireVideoProducer> producer_;
    std::unique_ptr<testing::PortalScreenCast> portal_;
};

TEST_F(ScreenSourcePortalIntegration, ShowsTheSharedPictureAndFollowsItsSize) {
    // 1001 × 601 after the first frames: an odd size, captured at the even one below it.
    auto session = share({"--size", "640x360", "--rate", "30", "--resize-at", "45", "--resize", "1001x601"});
    ASSERT_TRUE(session);
    ScreenSource source(Uuid::random(),
                        ScreenCaptureTarget::shared(ScreenCaptureTarget::Kind::display, session), false);
    source.start();
    ASSERT_TRUE(source.isCapturing()) << source.lastError().value_or("");
    // The colour checks need both: a picture must be there, and at 640 × 360 the quadrants meet at
    // (320, 180), so the three points fall in the upper left, upper right and lower left ones.
    ASSERT_TRUE(eventually([&] {
        return source.nativeSize() == Size{640, 360} && source.image(SourceTime{});
    })) << source.lastError().value_or("no frame");
    // The producer's quadrants, in straight RGBA.
    EXPECT_EQ(colourAt(source, 100, 100), (std::array<int, 4>{200, 40, 10, 255}));
    EXPECT_EQ(colourAt(source, 500, 100), (std::array<int, 4>{10, 200, 40, 255}));
    EXPECT_EQ(colourAt(source, 100, 300), (std::array<int, 4>{40, 10, 200, 255}));
    ASSERT_TRUE(eventually([&] {
        return source.nativeSize() == Size{1000, 600};
    })) << source.nativeSize().width
        << "x" << source.nativeSize().height;
    // A new size is taken over by the running capture; it neither ends it nor needs another start.
    EXPECT_TRUE(source.isCapturing());
    source.stop();
}

TEST_F(ScreenSourcePortalIntegration, AnUnchangedScreenKeepsItsPicture) {
    auto session = share({"--size", "320x240", "--rate", "60", "--same", "--report"});
    ASSERT_TRUE(session);
    ScreenSource source(Uuid::random(),
                        ScreenCaptureTarget::shared(ScreenCaptureTarget::Kind::display, session), false);
    source.start();
    ASSERT_TRUE(eventually([&] { return source.image(SourceTime{}).has_value(); }))
        << source.lastError().value_or("no frame");
    // This copy keeps the first node alive, so a later picture cannot turn up at the same address
    // and pass for it.
    const auto first = source.image(SourceTime{})->node();
    // A second of frames, all the same picture: the canvas is handed the very same image.
    ASSERT_TRUE(producer_->waitSent(60 + 60));
    EXPECT_EQ(source.image(SourceTime{})->node(), first);
    source.stop();
}

TEST_F(ScreenSourcePortalIntegration, TheDesktopEndingTheSharingStopsTheSourceWithASentence) {
    auto session = share({"--size", "320x240", "--rate", "30"});
    ASSERT_TRUE(session);
    ScreenSource source(Uuid::random(),
                        ScreenCaptureTarget::shared(ScreenCaptureTarget::Kind::display, session), false);
    std::mutex mutex;
    std::condition_variable told;
    // The outer optional tells whether the notice has come, the inner one is the reason it
    // carried, which may be missing.
    std::optional<std::optional<std::string>> stopped;
    // Set before start(), so that no stop can go unheard. The notice comes from another thread,
    // hence the lock.
    source.setOnStopped([&](std::optional<std::string> why) {
        std::lock_guard lock(mutex);
        stopped = std::move(why);
        told.notify_all();
    });
    source.start();
    ASSERT_TRUE(eventually([&] { return source.image(SourceTime{}).has_value(); }));
    ASSERT_TRUE(portal_->closeSession());
    std::unique_lock lock(mutex);
    // The notice may have come before the lock was taken. The predicate is checked first, so the
    // wait then returns at once instead of missing the wake-up.
    ASSERT_TRUE(told.wait_for(lock, 20s, [&] { return stopped.has_value(); })) << portal_->logs();
    EXPECT_EQ(stopped->value_or(""), "The desktop stopped sharing this content");
    // The sentence told to the callback is also kept in the source, for those who ask later.
    EXPECT_EQ(source.lastError(), *stopped);
    EXPECT_FALSE(source.isCapturing());
    // The last picture stays until the user chooses again; nothing restarts by itself.
    EXPECT_TRUE(source.image(SourceTime{}).has_value());
}

// Only the target's kind says window here; the share itself is still the monitor pick made in
// share().
TEST_F(ScreenSourcePortalIntegration, AStreamThatGoesAwayStopsTheSource) {
    auto session = share({"--size", "320x240", "--rate", "30"});
    ASSERT_TRUE(session);
    ScreenSource source(Uuid::random(),
                        ScreenCaptureTarget::shared(ScreenCaptureTarget::Kind::window, session), false);
    // A promise takes one value, and a second set_value would throw, so the test also relies on
    // being told just once.
    std::promise<std::optional<std::string>> stopped;
    source.setOnStopped([&](std::optional<std::string> why) { stopped.set_value(std::move(why)); });
    source.start();
    ASSERT_TRUE(eventually([&] { return source.image(SourceTime{}).has_value(); }));
    producer_->stop(); // the window closed: its node goes
    auto future = stopped.get_future();
    ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
    // Only the presence of a reason is checked here, not its wording.
    EXPECT_TRUE(future.get().has_value());
    EXPECT_FALSE(source.isCapturing());
}

} // namespace
} // namespace divezuz
