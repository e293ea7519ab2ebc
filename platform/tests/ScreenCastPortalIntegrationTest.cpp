#include "platform/screencast/ScreenCastPortal.h"
#include "tests/support/PipeWireServer.h"
#include "tests/support/PortalScreenCast.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>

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
    /// The answer, once it came (within a bound far beyond any healthy run).
    std::optional<ScreenCastAnswer> wait(std::chrono::seconds limit = 60s) {
        std::unique_lock guard(lock_);
        changed_.wait_for(guard, limit, [&] { return count_ > 0; });
        return answer_;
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

/// The id of the PipeWire node named `name`, 0 when there is none.
std::uint32_t nodeID(const PipeWireServer& pw, const std::string& name) {
    auto dump = pw.run({"pw-dump"});
    auto json = nlohmann::json::parse(dump.output, nullptr, false);
    if (!json.is_array()) return 0;
    for (const auto& object : json) {
        const auto props =
            object.value("info", nlohmann::json::object()).value("props", nlohmann::json::object());
        if (props.value("node.name", "") == name) return object.value("id", 0u);
    }
    return 0;
}

/// A desktop with PipeWire, a live video node ("the screen") and the portal with the test back end.
class ScreenCastPortalIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pw.ok()) << pw.error();
        producer =
            pw.spawn({"gst-launch-1.0", "-q", "videotestsrc", "is-live=true", "!",
                      "video/x-raw,format=BGRx,width=640,height=360,framerate=30/1", "!", "pipewiresink",
                      "stream-properties=props,node.name=test-screen,media.class=Video/Source,media.type=Video"},
                     "producer");
        ASSERT_TRUE(pw.waitForNode("test-screen")) << "the video producer did not start";
        node = nodeID(pw, "test-screen");
        ASSERT_NE(node, 0u);
        portal = std::make_unique<PortalScreenCast>(PortalScreenCast::Options{.env = pw.env()});
        ASSERT_TRUE(portal->ok()) << portal->error();
    }

    ScreenCastOptions options(std::chrono::milliseconds answerTimeout = 20s) const {
        return {
            .busAddress = portal->busAddress(), .answerTimeout = answerTimeout, .parentWindow = "x11:1a2b"};
    }

    PipeWireServer pw;
    std::unique_ptr<Process> producer;
    std::uint32_t node = 0;
    std::unique_ptr<PortalScreenCast> portal;
};

TEST_F(ScreenCastPortalIntegration, PickedMonitorGivesSessionWhoseRemoteReadsTheNode) {
    ASSERT_TRUE(portal->startPicks(node, PortalScreenCast::StartSource::monitor, 1920, 1080, 10, 20));
    AnswerBox box;
    auto request = pickScreenContent(options(), box.receiver());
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
    EXPECT_EQ(session->cursorMode(), ScreenCastSession::CursorMode::embedded);
    EXPECT_FALSE(session->isClosed());

    auto remote = session->openRemote();
    ASSERT_TRUE(remote) << remote.error().message();
    // A real consumer reads frames of the node through nothing but the portal's descriptor.
    const int inherited = ::dup(*remote);
    auto read = pw.run({"gst-launch-1.0", "-q", "pipewiresrc", "fd=" + std::to_string(inherited),
                        "path=" + std::to_string(node), "stream-properties=props,media.type=Video", "num-buffers=3",
                        "!", "fakesink"});
    ::close(inherited);
    ::close(*remote);
    EXPECT_EQ(read.exitCode, 0) << read.output;
}

} // namespace
