#pragma once
// An RTMP output on a scripted in-memory connection, a clock the test moves, and packet makers.
#include "VavirAzozuzOda/output/RTMPOutput.h"
#include "platform/hostclock/HostClock.h"
#include "rtmp/AMF0.h"
#include "rtmp/RTMPChunkReader.h"
#include "rtmp/RTMPChunkWriter.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace divezuz::testing {

class ScriptedTransport : public RTMPTransport {
public:
    void open(Handlers h) override { handlers = std::move(h); }
    void write(std::vector<std::uint8_t> bytes, WriteDone done) override {
        writes.push_back(std::move(bytes));
        dones.push_back(std::move(done));
    }
    void closeGracefully(std::chrono::milliseconds) override { closed = true; }
    void cancel() override { closed = true; }
    void detach() override {}

    Handlers handlers;
    std::vector<std::vector<std::uint8_t>> writes;
    std::vector<WriteDone> dones;
    std::size_t completed = 0; ///< writes whose completion the test has delivered
    bool closed = false;
};

/// Everything runs through the output's queue: call the helpers from the test thread.
class ScriptedOutput {
public:
    explicit ScriptedOutput(RTMPOutputConfig config) {
        RTMPOutputEnvironment env;
        env.now = [this] { return clock.load(); };
        env.random = [] { return 0.5; };
        env.watchInterval = std::chrono::hours(1); // the test runs the watch itself
        env.transportFactory = [this](const RTMPTransportOptions&, SerialQueue&) {
            auto t = std::make_shared<ScriptedTransport>();
            transports.push_back(t);
            return t;
        };
        output = RTMPOutput::make(std::move(config), queue, env);
    }
    ~ScriptedOutput() {
        output->stop();
        queue->sync([] {});
    }

    static RTMPOutputConfig config(std::string id = "d1") {
        auto endpoint = *RTMPEndpoint::parse("rtmp://127.0.0.1:1935/live", "secret-key-" + id);
        EncodingProfile video;
        video.id = "E1";
        video.width = 640;
        video.height = 360;
        video.fps = 30;
        video.bitrateKbps = 2000;
        return RTMPOutputConfig(id, "Dest " + id, "custom", endpoint, video,
                                AudioTrackProfile("A1-1", 48000, 2, 160));
    }

    void sync(std::function<void()> fn = [] {}) {
        queue->sync([&] { fn(); });
    }
    ScriptedTransport& transport() { return *transports.back(); }
    /// Waits (a second at most) until the output has opened `n` connections.
    bool waitForConnections(std::size_t n) {
        // The output opens connections on its queue, so the count is read there too.
        std::size_t opened = 0;
        for (int i = 0; i < 200; ++i) {
            sync([&] { opened = transports.size(); });
            if (opened >= n) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return opened == n;
    }

    /// Handshake, connect, stream creation and publish on the newest connection.
    void goLive() {
        sync([&] {
            auto& t = transport();
            t.handlers.ready();
            t.handlers.received(std::vector<std::uint8_t>(3073, 3));
            using V = AMF0Value;
            auto command = [&](std::vector<V> values) {
                t.handlers.received(RTMPChunkWriter(128).encode(RTMPMessage::command(values, 0), 3));
            };
            command({V::string("_result"), V::number(1), V::null(), V::object({})});
            command({V::string("_result"), V::number(4), V::null(), V::number(1)});
            command({V::string("onStatus"), V::number(0), V::null(),
                     V::object(
                         {{"level", V::string("status")}, {"code", V::string("NetStream.Publish.Start")}})});
        });
    }
    void reject(std::string code) {
        using V = AMF0Value;
        sync([&] {
            auto& t = transport();
            t.handlers.ready();
            t.handlers.received(std::vector<std::uint8_t>(3073, 3));
            auto command = [&](std::vector<V> values) {
                t.handlers.received(RTMPChunkWriter(128).encode(RTMPMessage::command(values, 0), 3));
            };
            command({V::string("_result"), V::number(1), V::null(), V::object({})});
            command({V::string("_result"), V::number(4), V::null(), V::number(1)});
            command({V::string("onStatus"), V::number(0), V::null(),
                     V::object({{"level", V::string("error")},
                                {"code", V::string(code)},
                                {"description", V::string("no")}})});
        });
    }
    /// Delivers the completions of every write not yet completed on a connection, failed with `error`
    /// when given (the bytes never left), and unless `error` or `peerTakes` is false, the peer's taking
    /// of everything written.
    void completeAll(ScriptedTransport& t, std::error_code error = {}, bool peerTakes = true) {
        sync([&] {
            while (t.completed < t.dones.size()) {
                auto done = t.dones[t.completed++];
                if (done) done(error ? 0 : 1, error);
            }
            if (!error && peerTakes) take(t, t.completed);
        });
    }
    /// The peer acknowledges the first `writes` writes of a connection. Call on the queue.
    static void take(ScriptedTransport& t, std::size_t writes) {
        std::uint64_t bytes = 0;
        for (std::size_t i = 0; i < writes; ++i)
            bytes += t.writes[i].size();
        if (t.handlers.taken) t.handlers.taken(bytes);
    }
    /// The media and data messages written on a connection, in order.
    std::vector<RTMPMessage> media(ScriptedTransport& t) {
        std::vector<RTMPMessage> out;
        sync([&] {
            RTMPChunkReader reader;
            for (std::size_t i = 2; i < t.writes.size(); ++i) {
                auto messages = reader.append(t.writes[i]);
                if (!messages) continue;
                for (auto& m : *messages)
                    if (m.typeID == 8 || m.typeID == 9 || m.typeID == 18) out.push_back(m);
            }
        });
        return out;
    }
    OutputStats refreshed() {
        sync([&] { output->refreshStats(); });
        return output->stats();
    }
    void advance(double seconds) { clock += HostClock::ticks(seconds); }
    void tick() {
        sync([&] { output->watchTick(); });
    }

    std::atomic<std::uint64_t> clock{HostClock::ticks(1000)};
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>("output.test");
    std::vector<std::shared_ptr<ScriptedTransport>> transports;
    std::shared_ptr<RTMPOutput> output;
};

inline std::shared_ptr<const EncodedPacket> videoPacket(double seconds, bool key, std::string track = "E1",
                                                        std::size_t bytes = 1000) {
    VideoFormat format;
    format.width = 640;
    format.height = 360;
    format.fps = 30;
    format.bitrateKbps = 2000;
    format.configurationRecord = {1, 0x64, 0, 0x1F, 0xFF, 0xE0, 0};
    const MediaTime t{static_cast<std::int64_t>(std::llround(seconds * 1e6)), 1'000'000};
    return std::make_shared<EncodedPacket>(TrackID::video(std::move(track)), t, t, MediaTime{1, 30}, key,
                                           Bytes(bytes, 0x11), format);
}

inline std::shared_ptr<const EncodedPacket> audioPacket(double seconds, std::string track = "A1-1") {
    AudioFormat format{48000, 2, 160};
    const MediaTime t{static_cast<std::int64_t>(std::llround(seconds * 1e6)), 1'000'000};
    return std::make_shared<EncodedPacket>(TrackID::audio(std::move(track)), t, std::nullopt,
                                           MediaTime{1024, 48000}, true, Bytes(300, 0x22), std::nullopt,
                                           format);
}

} // namespace divezuz::testing
