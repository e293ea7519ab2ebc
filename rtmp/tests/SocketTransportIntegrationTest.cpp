// Socket-level behaviour of the TCP transport against a loopback peer that stops reading.
#include "platform/dispatch/SerialQueue.h"
#include "rtmp/RTMPTransport.h"
#include "rtmp/tests/LoopbackListener.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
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

/// A plain TCP transport to the listener, made and opened on the owner's queue.
std::shared_ptr<RTMPTransport> openTransport(SerialQueue& queue, const testing::LoopbackListener& listener,
                                             RTMPTransport::Handlers handlers) {
    std::shared_ptr<RTMPTransport> transport;
    queue.sync([&] {
        transport = makeSocketTransport({"127.0.0.1", listener.port(), false, std::nullopt}, queue);
        transport->open(std::move(handlers));
    });
    return transport;
}

TEST(SocketTransportIntegration, GracefulCloseEndsAStalledConnection) {
    testing::LoopbackListener listener(4096);

    SerialQueue queue("output.stall");
    std::atomic<bool> ready = false;
    std::atomic<int> completions = 0;
    RTMPTransport::Handlers handlers;
    handlers.ready = [&] { ready = true; };
    auto transport = openTransport(queue, listener, std::move(handlers));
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

/// Polls `done` every millisecond for up to a minute: a bound that only catches a hang.
template <typename F> bool waitFor(F done) {
    for (int i = 0; i < 60000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

std::size_t readFully(int fd, std::size_t limit) {
    std::vector<char> block(65536);
    std::size_t total = 0;
    while (total < limit) {
        const auto n = ::read(fd, block.data(), std::min(block.size(), limit - total));
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
    }
    return total;
}

// What a write's completion says is only that the network took the bytes; a peer that stopped reading
// leaves megabytes in the sender's kernel. What the transport reports as taken stays within the peer's
// own receive buffer of what it read, and reaches every byte once it read them all.
TEST(SocketTransportIntegration, TakenFollowsWhatThePeerReadNotWhatTheNetworkAccepted) {
    constexpr int peerBuffer = 65536;
    testing::LoopbackListener listener(peerBuffer);
    SerialQueue queue("output.taken");
    std::atomic<bool> ready = false;
    std::atomic<std::uint64_t> taken = 0, mostTaken = 0, accepted = 0;
    RTMPTransport::Handlers handlers;
    handlers.ready = [&] { ready = true; };
    handlers.taken = [&](std::uint64_t bytes) {
        taken = bytes;
        mostTaken = std::max<std::uint64_t>(mostTaken, bytes);
    };
    auto transport = openTransport(queue, listener, std::move(handlers));
    const int peer = listener.accept();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(waitFor([&] { return ready.load(); }));

    // One piece after the other, as an output's in-flight window has it: each completion says the
    // network took one more.
    constexpr std::size_t piece = 64 << 10, pieces = 128; // 8 MB
    std::size_t written = 0;
    std::function<void()> next = [&] {
        if (written++ == pieces) return;
        transport->write(std::vector<std::uint8_t>(piece), [&](std::size_t n, std::error_code error) {
            if (error) return;
            accepted += n;
            next();
        });
    };
    queue.sync(next);
    constexpr std::size_t read = 1 << 20;
    ASSERT_EQ(readFully(peer, read), read);
    // The peer stops reading; the network goes on accepting until the sender's buffer is full.
    ASSERT_TRUE(waitFor([&] { return taken >= read && accepted >= read + 512 * 1024; }))
        << "taken " << taken << ", accepted " << accepted;
    constexpr std::uint64_t slack = 4 * peerBuffer; // what the peer's kernel holds for it, unread
    EXPECT_LE(mostTaken, read + slack) << "the network accepted " << accepted;

    constexpr std::size_t total = pieces * piece;
    EXPECT_EQ(readFully(peer, total - read), total - read);
    ASSERT_TRUE(waitFor([&] { return accepted == total; }));
    queue.sync([&] { transport->closeGracefully(std::chrono::seconds(60)); });
    EXPECT_EQ(readFully(peer, 1), 0u) << "the stream ends after the last piece";
    ::close(peer); // the peer's end of stream lets the transport close
    EXPECT_TRUE(waitFor([&] { return taken == total; })) << "taken " << taken;
    queue.sync([&] { transport.reset(); });
}

// A write goes straight into the socket while nothing waits before it, and through the network thread once
// the socket is full; the peer must get every byte once and in order however the writes fall between the
// two, and each write's completion comes in the order of the writes.
TEST(SocketTransportIntegration, WritesArriveWholeAndInOrderWhicheverPathTheyTake) {
    testing::LoopbackListener listener(65536);
    SerialQueue queue("output.order");
    std::atomic<bool> ready = false;
    RTMPTransport::Handlers handlers;
    handlers.ready = [&] { ready = true; };
    auto transport = openTransport(queue, listener, std::move(handlers));
    const int peer = listener.accept();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(waitFor([&] { return ready.load(); }));

    // Each byte is its place in the stream, modulo a prime that no write's size is a multiple of.
    std::uint64_t produced = 0; // queue only
    int issued = 0;             // queue only
    std::vector<int> completed; // queue only
    std::atomic<std::uint64_t> accepted = 0;
    std::atomic<bool> failed = false;
    auto write = [&](std::size_t size, std::function<void()> then) {
        std::vector<std::uint8_t> bytes(size);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(produced++ % 251);
        transport->write(std::move(bytes), [&, index = issued++, then](std::size_t n, std::error_code error) {
            if (error) failed = true;
            completed.push_back(index);
            accepted += n;
            if (then) then();
        });
    };
    // First one write after another's completion, as an output's window has it, now and then two.
    constexpr std::size_t chainSizes[] = {1, 777, 65541, 250000, 13, 4096};
    constexpr int chained = 240;
    int chainIssued = 0; // queue only
    std::function<void()> chainNext = [&] {
        if (chainIssued == chained) return;
        const int n = chainIssued++;
        write(chainSizes[n % std::size(chainSizes)], [&, n] {
            chainNext();
            if (n % 7 == 0) chainNext();
        });
    };
    // Then many small writes at once, while earlier ones complete and the socket fills and drains.
    constexpr std::size_t burstSizes[] = {1, 300, 5000, 20011};
    constexpr int bursts = 50, perBurst = 200;
    std::uint64_t all = 0;
    for (int i = 0; i < chained; ++i)
        all += chainSizes[i % std::size(chainSizes)];
    for (int i = 0; i < perBurst; ++i)
        all += bursts * burstSizes[i % std::size(burstSizes)];

    queue.sync(chainNext);
    // The peer reads nothing until the network holds a good deal, so that writes pile up behind a full
    // socket, then reads and checks everything.
    ASSERT_TRUE(waitFor([&] { return accepted >= (1u << 20); }));
    std::uint64_t total = 0, firstWrong = UINT64_MAX;
    std::thread reader([&] {
        const timeval hang{60, 0}; // a bound that only catches bytes that never come
        ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &hang, sizeof hang);
        std::vector<std::uint8_t> block(65536);
        while (total < all) {
            const auto n = ::read(peer, block.data(), block.size());
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i, ++total)
                if (block[static_cast<std::size_t>(i)] != total % 251 && firstWrong == UINT64_MAX)
                    firstWrong = total;
        }
    });
    for (int b = 0; b < bursts; ++b)
        queue.async([&] {
            for (int i = 0; i < perBurst; ++i)
                write(burstSizes[i % std::size(burstSizes)], nullptr);
        });
    reader.join();
    EXPECT_TRUE(waitFor([&] { return accepted == all; })) << "accepted " << accepted << " of " << all;
    EXPECT_FALSE(failed);
    EXPECT_EQ(firstWrong, UINT64_MAX) << "the stream is out of order from byte " << firstWrong;
    EXPECT_EQ(total, all);
    queue.sync([&] {
        EXPECT_EQ(produced, all);
        EXPECT_TRUE(std::is_sorted(completed.begin(), completed.end())) << "completions out of order";
        EXPECT_EQ(completed.size(), static_cast<std::size_t>(issued));
        transport->closeGracefully(std::chrono::seconds(60));
        transport.reset();
    });
    ::close(peer);
}

} // namespace
} // namespace divezuz
