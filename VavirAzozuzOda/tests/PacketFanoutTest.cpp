/*
 * Publishes small audio packets through a PacketFanout and checks which sinks receive them and in
 * what order. Each RecordingSink appends its own id and the packet's track id to a shared Log, so
 * a whole scenario can be compared as a list of strings such as "A:p1". The tests cover adding and
 * removing sinks, removal from inside a delivery, several publishing threads, and a publisher that
 * is used after its fan-out is gone.
 */
#include "VavirAzozuzOda/encoding/PacketFanout.h"

#include <gtest/gtest.h>

#include <thread>

using namespace divezuz;

namespace {
struct Log {
    std::mutex lock;
    std::vector<std::string> calls;
};

class RecordingSink : public PacketSink {
public:
    RecordingSink(std::string id, Log& log, std::function<void()> onEnqueue = {})
        : id_(std::move(id)), log_(log), onEnqueue_(std::move(onEnqueue)) {}
    std::string sinkID() const override { return id_; }
    void enqueue(const std::shared_ptr<const EncodedPacket>& packet) override {
        {
            std::lock_guard guard(log_.lock);
            log_.calls.push_back(id_ + ":" + packet->track.id);
        }
        if (onEnqueue_) onEnqueue_();
    }

private:
    std::string id_;
    Log& log_;
    std::function<void()> onEnqueue_;
};

// The track id is the one part that varies, and the tests use it as the packet's label; the times,
// payload and audio format are fixed filler.
std::shared_ptr<const EncodedPacket> packet(std::string id) {
    return std::make_shared<const EncodedPacket>(TrackID::audio(std::move(id)), MediaTime::make(0, 48000),
                                                 std::nullopt, MediaTime::make(1024, 48000), true, Bytes{1},
                                                 std::nullopt, AudioFormat{48000, 2, 160});
}
} // namespace

TEST(PacketFanout, DeliversToEverySinkInOrderOfAdding) {
    PacketFanout fanout;
    Log log;
    fanout.publish(packet("p0")); // no sinks: nothing happens
    fanout.add(std::make_shared<RecordingSink>("A", log));
    fanout.add(std::make_shared<RecordingSink>("B", log));
    fanout.add(std::make_shared<RecordingSink>("C", log));
    fanout.publish(packet("p1"));
    fanout.remove("B");
    // Removing an id that was not added changes nothing.
    fanout.remove("unknown");
    fanout.publish(packet("p2"));
    EXPECT_EQ(log.calls, (std::vector<std::string>{"A:p1", "B:p1", "C:p1", "A:p2", "C:p2"}));
    EXPECT_EQ(fanout.count(), 2u);
    fanout.removeAll();
    EXPECT_EQ(fanout.count(), 0u);
}

TEST(PacketFanout, SharedIdsAndDuplicates) {
    PacketFanout fanout;
    Log log;
    auto a = std::make_shared<RecordingSink>("A", log);
    fanout.add(a);
    fanout.add(a);
    fanout.add(std::make_shared<RecordingSink>("A", log));
    fanout.add(std::make_shared<RecordingSink>("B", log));
    fanout.publish(packet("p"));
    // Nothing is merged: the sink added twice receives the packet twice, the other sink called "A"
    // once and "B" once.
    EXPECT_EQ(log.calls.size(), 4u);
    // Takes out all three entries with this id, not just the first.
    fanout.remove("A");
    EXPECT_EQ(fanout.count(), 1u);
}

TEST(PacketFanout, ASinkMayRemoveItselfWhileReceiving) {
    PacketFanout fanout;
    Log log;
    // The callback calls remove() while publish() is still running on the same thread. That must
    // not deadlock, and "other" must still get the packet being delivered; the removal takes
    // effect for p2.
    fanout.add(std::make_shared<RecordingSink>("self", log, [&] { fanout.remove("self"); }));
    fanout.add(std::make_shared<RecordingSink>("other", log));
    fanout.publish(packet("p1"));
    fanout.publish(packet("p2"));
    EXPECT_EQ(log.calls, (std::vector<std::string>{"self:p1", "other:p1", "other:p2"}));
}

TEST(PacketFanout, ConcurrentPublishersReachEverySinkInPerThreadOrder) {
    PacketFanout fanout;
    Log log;
    for (auto id : {"A", "B", "C"})
        fanout.add(std::make_shared<RecordingSink>(id, log));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                fanout.publish(packet(std::to_string(t) + "-" + std::to_string(i)));
        });
    for (auto& th : threads)
        th.join();
    // The log is read without its lock from here on, which is fine once the threads are joined.
    // The total is 3 sinks * 4 threads * 200 packets = 2400.
    ASSERT_EQ(log.calls.size(), 3u * 4 * 200);
    for (auto sink : {"A", "B", "C"}) {
        for (int t = 0; t < 4; ++t) {
            int next = 0;
            std::string prefix = std::string(sink) + ":" + std::to_string(t) + "-";
            // Packets of different threads may interleave, so each sink and thread pair is
            // followed by itself: its numbers must run from 0 to 199, and a lost, doubled or
            // swapped packet breaks the count.
            for (const auto& c : log.calls)
                if (c.starts_with(prefix)) {
                    EXPECT_EQ(c, prefix + std::to_string(next++));
                }
            EXPECT_EQ(next, 200);
        }
    }
}

TEST(PacketFanout, APublisherThatOutlivesTheFanoutDeliversToNobody) {
    // An encode still flushing when the engine goes away holds a publisher: it must neither reach
    // freed memory nor keep the sinks alive.
    Log log;
    auto fanout = std::make_unique<PacketFanout>();
    auto sink = std::make_shared<RecordingSink>("a", log);
    std::weak_ptr<RecordingSink> watched = sink;
    // Moves the test's own reference in, so `watched` expires exactly when the fan-out and
    // whatever it shares let go of the sink.
    fanout->add(std::move(sink));
    const auto publisher = fanout->publisher();
    publisher.publish(packet("1"));
    fanout.reset();
    EXPECT_TRUE(watched.expired()) << "the fan-out's sinks go with it";
    publisher.publish(packet("2"));
    EXPECT_EQ(log.calls, std::vector<std::string>{"a:1"});
}
