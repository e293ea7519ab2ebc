// The statistics log: exact lines, masking, dropped records, truncation, close; and the edge-control
// client against a listener of our own.
#include "VavirAzozuzOda/harness/StatsRecorder.h"
#include "VavirAzozuzOda/harness/EdgeControl.h"
#include "VavirAzozuzOda/log/Redaction.h"
#include "platform/dispatch/WorkerPool.h"

#include "tests/support/TempDir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

namespace divezuz {
namespace {

using Line = StatsRecorder::Line;

class StatsRecorderTest : public ::testing::Test {
protected:
    void TearDown() override { Redaction::unregisterAll(); }
    testing::TempDir dir{"divezuz-stats"};
};

TEST_F(StatsRecorderTest, LinesAreCompactSortedEscapedAndMasked) {
    EXPECT_EQ(StatsRecorder::render({0, "live", {}, {}, {}, {}, {}, {}}), R"({"event":"live","t":0})");
    EXPECT_EQ(StatsRecorder::render(
                  {1.5, "scenario.done", {}, {}, {}, 12, {}, std::vector<std::string>{"/a/b.mp4"}}),
              R"({"event":"scenario.done","files":["\/a\/b.mp4"],"mixerBlocks":12,"t":1.5})");
    Redaction::registerSecret("abcd");
    Redaction::registerSecret("live_123456789");
    Redaction::registerSecret("123456789");
    Redaction::registerSecret("k/\"\\y");
    EXPECT_EQ(StatsRecorder::render({0, "error", {}, {}, {}, {}, std::string("abcd and live_123456789"), {}}),
              "{\"event\":\"error\",\"note\":\"\u2022\u2022\u2022\u2022 and "
              "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u20226789\",\"t\":0}")
        << "the longer of two overlapping secrets wins";
    EXPECT_EQ(
        StatsRecorder::render({0, "error", {}, {}, {}, {}, std::string("key k/\"\\y"), {}}),
        "{\"event\":\"error\",\"note\":\"key \u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022\\/\\\"\\\\y\","
        "\"t\":0}")
        << "a secret with characters JSON escapes is still masked";
}

TEST_F(StatsRecorderTest, FileGetsEveryWrittenLineByCloseAndDropsUnwritableOnes) {
    const auto path = dir / "stats.jsonl";
    testing::writeFile(path, "old contents\n");
    auto opened = StatsRecorder::open(path.string());
    ASSERT_TRUE(opened) << opened.error();
    auto& recorder = *opened;
    EXPECT_EQ(testing::readFile(path), "") << "opening empties the file";
    OutputStats broken;
    broken.bitrateKbps = NAN;
    for (int i = 0; i < 200; ++i)
        recorder->write({static_cast<double>(i), "stats", {}, {}, {}, i, {}, {}});
    recorder->write({200, "stats", std::vector<OutputStats>{broken}, {}, {}, {}, {}, {}});
    recorder->write({201, "stats", {}, {}, {}, {}, {}, {}});
    recorder->close();
    recorder->write({202, "late", {}, {}, {}, {}, {}, {}});
    const auto text = testing::readFile(path);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 201)
        << "the NaN line is missing, the next is there";
    EXPECT_NE(text.find(R"({"event":"stats","mixerBlocks":199,"t":199})"), std::string::npos);
    EXPECT_NE(text.find(R"({"event":"stats","t":201})"), std::string::npos);
    EXPECT_EQ(text.find("late"), std::string::npos) << "nothing after close";
    EXPECT_FALSE(recorder->failure()) << "a dropped line is no failed write";
    auto missing = StatsRecorder::open((dir / "no/such/folder/x.jsonl").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
}

// Where lines cannot go, the recorder says why and never waits: a full disk, and a FIFO that no
// program reads; one that a program reads gets every line.
TEST_F(StatsRecorderTest, AFullDiskIsToldAndAFifoIsNeverWaitedOn) {
    auto full = StatsRecorder::open("/dev/full");
    ASSERT_TRUE(full) << full.error();
    (*full)->write({0, "live", {}, {}, {}, {}, {}, {}});
    (*full)->write({1, "stats", {}, {}, {}, {}, {}, {}});
    (*full)->close();
    EXPECT_EQ((*full)->failure(), "No space left on device");

    const auto fifo = dir / "stats.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string unread = "it is a FIFO that no program reads yet; start its reader first";
    EXPECT_EQ(StatsRecorder::checkWritable(fifo.string()), std::unexpected(unread));
    auto nobody = StatsRecorder::open(fifo.string());
    ASSERT_FALSE(nobody);
    EXPECT_EQ(nobody.error(), unread);

    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(StatsRecorder::checkWritable(fifo.string()));
    auto read = StatsRecorder::open(fifo.string());
    ASSERT_TRUE(read) << read.error();
    (*read)->write({0, "live", {}, {}, {}, {}, {}, {}});
    (*read)->close();
    char text[64] = {};
    EXPECT_EQ(::read(reader, text, sizeof text - 1), 23);
    EXPECT_STREQ(text, "{\"event\":\"live\",\"t\":0}\n");
    EXPECT_FALSE((*read)->failure());
    ::close(reader);
}

/// Accepts connections on loopback and collects what each sends until it closes.
class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd_); }
    std::uint16_t port() const { return port_; }
    /// Whether a connection waits to be accepted: loopback completes a connect before it returns.
    bool hasPending() const {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }
    std::string receiveOne() {
        const int client = ::accept(fd_, nullptr, nullptr);
        std::string data;
        char buffer[256];
        for (ssize_t n; (n = ::read(client, buffer, sizeof buffer)) > 0;)
            data.append(buffer, static_cast<std::size_t>(n));
        ::close(client);
        return data;
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

TEST(EdgeControl, SendsOneCompactLinePerConnection) {
    Listener listener;
    EdgeControl::send(listener.port(), {});
    EXPECT_EQ(listener.receiveOne(), "{}\n");
    EdgeControl::send(listener.port(), {{"stall", JSONValue::number(3)}, {"path", JSONValue::string("a/b")}});
    EXPECT_EQ(listener.receiveOne(), "{\"stall\":3,\"path\":\"a\\/b\"}\n");
    EXPECT_EQ(EdgeControl::payload({{"x", JSONValue::number(NAN)}}), std::nullopt);
}

// A send says how it ended: delivered to a listener, or why not, so that a run whose drop went nowhere
// cannot pass for one that had it.
TEST(EdgeControl, SaysWhetherTheCommandGotThere) {
    std::uint16_t closedPort;
    {
        Listener gone;
        closedPort = gone.port();
    }
    Listener listener;
    auto outcome = [](std::uint16_t port, const EdgeControl::Command& command) {
        auto said = std::make_shared<std::promise<std::optional<std::string>>>();
        EdgeControl::send(port, command,
                          [said](std::optional<std::string> failure) { said->set_value(failure); });
        auto future = said->get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        return future.get();
    };
    EXPECT_EQ(outcome(listener.port(), {{"drop", JSONValue::boolean(true)}}), std::nullopt);
    EXPECT_EQ(listener.receiveOne(), "{\"drop\":true}\n");
    EXPECT_EQ(outcome(closedPort, {{"drop", JSONValue::boolean(true)}}),
              fmt::format("nothing listens on port {} (Connection refused)", closedPort));
    EXPECT_EQ(outcome(listener.port(), {{"x", JSONValue::number(NAN)}}),
              "the command holds a number JSON cannot write");
    EXPECT_FALSE(listener.hasPending()) << "nothing was sent for it";
}

// The call returns at once and a worker does the connecting: with every worker held, a send still
// returns, to a listener or to nothing listening, and nothing connects until a worker is free.
TEST(EdgeControl, SendsFromAWorkerWithoutWaitingForIt) {
    std::uint16_t closedPort;
    {
        Listener gone;
        closedPort = gone.port();
    }
    Listener listener;
    auto& pool = WorkerPool::shared();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<std::size_t> held{0};
    for (std::size_t i = 0; i < pool.threadCount(); ++i)
        pool.async([&held, released] {
            ++held;
            released.wait();
        });
    for (int i = 0; i < 6000 && held < pool.threadCount(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(held.load(), pool.threadCount());

    auto sent = std::async(std::launch::async, [&] {
        EdgeControl::send(closedPort, {{"drop", JSONValue::boolean(true)}});
        EdgeControl::send(listener.port(), {{"stall", JSONValue::number(1)}});
    });
    const bool returned = sent.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    const bool connectedMeanwhile = listener.hasPending();
    release.set_value();
    EXPECT_TRUE(returned) << "the sends waited for a worker";
    EXPECT_FALSE(connectedMeanwhile) << "the caller connected itself";
    EXPECT_EQ(listener.receiveOne(), "{\"stall\":1}\n") << "a worker sends once one is free";
}

} // namespace
} // namespace divezuz
