// Publishing throughput against a local nginx: RTMPPublisher sends a pre-encoded H.264 + AAC clip as fast as
// the socket takes it, and ffmpeg sends the same clip to the same nginx with `-c copy -f flv`, unpaced. Both
// times run from connecting to the last byte handed over (ffmpeg's also include its process start).
#include "platform/dispatch/SerialQueue.h"
#include "rtmp/RTMPChunkWriter.h"
#include "rtmp/RTMPPublisher.h"
#include "tests/support/NginxRtmp.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace divezuz {
namespace {

using namespace divezuz::testing;
using Clock = std::chrono::steady_clock;

struct Setup {
    TempDir dir{"divezuz-bench-rtmp"};
    NginxRtmp nginx{NginxRtmp::Options{.tls = false, .record = false}};
    std::filesystem::path clip = makeTestClip(dir.path(), 6.0, "1280x720", 8000);
    std::vector<FlvTag> tags = readFlvTags(clip);
    std::size_t bytes = 0;
    Setup() {
        for (const auto& t : tags)
            bytes += t.body.size();
    }
    bool ok() const { return nginx.ok() && !tags.empty(); }
};

Setup& setup() {
    static Setup shared;
    return shared;
}

/// Seconds from start() to the completion of the last write; negative when publishing failed.
double publishOnce(Setup& s, const std::string& key) {
    SerialQueue queue("output.bench");
    std::mutex mutex;
    std::condition_variable changed;
    bool live = false, failed = false;
    std::size_t outstanding = 0;
    std::shared_ptr<RTMPPublisher> publisher;
    queue.sync([&] {
        publisher = RTMPPublisher::make(
            RTMPPublisher::Configuration(*RTMPEndpoint::parse(s.nginx.serverURL(false), key)), queue);
        publisher->setOnEvent([&](const RTMPPublisher::Event& e) {
            std::lock_guard lock(mutex);
            live = live || std::holds_alternative<RTMPPublisher::Event::Published>(e.value);
            failed = failed || std::holds_alternative<RTMPPublisher::Event::Failed>(e.value);
            changed.notify_all();
        });
    });
    const auto started = Clock::now();
    queue.async([&] { publisher->start(); });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return live || failed; });
        if (failed) return -1;
        outstanding = s.tags.size();
    }
    queue.async([&] {
        for (const auto& tag : s.tags) {
            auto csid = tag.type == 9   ? RTMPChunkStream::video
                        : tag.type == 8 ? RTMPChunkStream::audio
                                        : RTMPChunkStream::streamCommand;
            RTMPMessage message(tag.type, publisher->streamID(), tag.timestamp, tag.body);
            publisher->send(message, csid, [&](std::int64_t, std::error_code) {
                std::lock_guard lock(mutex);
                --outstanding;
                changed.notify_all();
            });
        }
    });
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return outstanding == 0 || failed; });
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    lock.unlock();
    queue.sync([&] {
        publisher->stop();
        publisher.reset();
    });
    return failed ? -1 : seconds;
}

double ffmpegOnce(Setup& s, const std::string& key) {
    const auto started = Clock::now();
    auto result = run({"ffmpeg", "-v", "error", "-i", s.clip.string(), "-c", "copy", "-f", "flv",
                       s.nginx.serverURL(false) + "/" + key});
    return result.exitCode == 0 ? std::chrono::duration<double>(Clock::now() - started).count() : -1;
}

void BM_PublishClipToNginx(benchmark::State& state) {
    auto& s = setup();
    if (!s.ok()) {
        state.SkipWithError("nginx or ffmpeg is not available");
        return;
    }
    double ours = 0, theirs = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        double t = publishOnce(s, "ours" + std::to_string(round));
        double f = ffmpegOnce(s, "ffmpeg" + std::to_string(round));
        if (t < 0 || f < 0) {
            state.SkipWithError("publishing failed");
            return;
        }
        state.SetIterationTime(t);
        ours += t;
        theirs += f;
    }
    const double megabytes = static_cast<double>(s.bytes) * round / 1e6;
    state.counters["ours_MBps"] = megabytes / ours;
    state.counters["ffmpeg_MBps"] = megabytes / theirs;
    state.counters["ours_over_ffmpeg"] = theirs / ours;
    state.SetBytesProcessed(static_cast<std::int64_t>(s.bytes) * round);
}
BENCHMARK(BM_PublishClipToNginx)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

/// What each extra output costs per packet before the chunk writer: a message over the packet's own FLV
/// body (shared) beside one over a copy of it, for a 1080p-sized 60 kB video frame. Both then go through
/// the same chunk writer into 4,096-byte chunks, as an output's drain does.
void messagesPerOutput(benchmark::State& state, bool share) {
    const auto outputs = static_cast<int>(state.range(0));
    auto body = std::make_shared<const std::vector<std::uint8_t>>(60'000, std::uint8_t{0x5A});
    RTMPChunkWriter writer(4096);
    std::size_t written = 0;
    for (auto _ : state) {
        for (int i = 0; i < outputs; ++i) {
            RTMPMessage message = share ? RTMPMessage(RTMPMessageType::video, 1, 0, body)
                                        : RTMPMessage(RTMPMessageType::video, 1, 0, *body);
            written += writer.encode(message, RTMPChunkStream::video).size();
        }
    }
    benchmark::DoNotOptimize(written);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * outputs * 60'000);
}
void BM_MessagesSharingTheBody(benchmark::State& state) {
    messagesPerOutput(state, true);
}
void BM_MessagesCopyingTheBody(benchmark::State& state) {
    messagesPerOutput(state, false);
}
BENCHMARK(BM_MessagesSharingTheBody)->Arg(1)->Arg(3)->Arg(8);
BENCHMARK(BM_MessagesCopyingTheBody)->Arg(1)->Arg(3)->Arg(8);

} // namespace
} // namespace divezuz
