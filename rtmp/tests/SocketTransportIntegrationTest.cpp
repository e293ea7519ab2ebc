// Socket-level behaviour of the TCP transport against a loopback peer that stops reading.
#include "platform/dispatch/SerialQueue.h"
#include "rtmp/RTMPTransport.h"
#include "rtmp/tests/LoopbackListener.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <thread>
#include <unistd.h>

namespace divezuz {
namespace {

std::size_t openFiles() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

TEST(SocketTransportIntegration, GracefulCloseEndsAStalledConnection) {
    testing::LoopbackListener listener(4096);

    SerialQueue queue("output.stall");
    std::atomic<bool> ready = false;
    std::atomic<int> completions = 0;
    std::shared_ptr<RTMPTransport> transport;
    queue.sync([&] {
        transport = makeSocketTransport({"127.0.0.1", listener.port(), false, std::nullopt}, queue);
        RTMPTransport::Handlers handlers;
        handlers.ready = [&] { ready = true; };
        transport->open(std::move(handlers));
    });
    int peer = listener.accept(); // and never read from it
    ASSERT_GE(peer, 0);
    while (!ready)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    constexpr int writes = 16;
    queue.sync([&] {
        for (int i = 0; i < writes; ++i)
            transport->write(std::vector<std::uint8_t>(4 << 20),
                             [&](std::size_t, std::error_code) { ++completions; });
    });
    const auto before = openFiles();
    std::weak_ptr<RTMPTransport> left = transport;
    queue.sync([&] {
        transport->closeGracefully(std::chrono::milliseconds(50));
        transport.reset(); // nobody holds it any more: it must still close itself
    });
    bool closed = false;
    for (int i = 0; i < 5000 && !closed; ++i) {
        closed = openFiles() < before;
        if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(closed) << "the stalled socket was never closed";
    // The peer took nothing: the close resets the connection instead of leaving it half-open behind the
    // unsent bytes.
    bool reset = false;
    for (int i = 0; i < 1000 && !reset; ++i) {
        tcp_info info{};
        socklen_t length = sizeof info;
        reset =
            ::getsockopt(peer, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_state == TCP_CLOSE;
        if (!reset) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(reset) << "the peer's end of the stalled connection was not reset";
    for (int i = 0; i < 5000 && completions < writes; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(completions, writes) << "every write completes, the stalled ones with an error";
    // A transport still finishing on the network thread may be posting to the queue: cut it off before the
    // queue goes, as its owner would.
    if (auto late = left.lock()) late->detach();
    ::close(peer);
}

} // namespace
} // namespace divezuz
