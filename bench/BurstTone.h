#pragma once
/// A sound-server client that plays a 1 kHz tone, 5 s on and 5 s off, worked out sample by sample on
/// its own real-time thread: a feeder that reads no file and waits for no disk, so silence heard
/// downstream was not the feeder's.

#include "platform/pipewire/PipeWireConnection.h"
#include "platform/pipewire/PipeWireStream.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

namespace divezuz::bench {

class BurstTone {
public:
    static constexpr std::int64_t kHalfPeriodFrames = 5 * 48'000;

    /// Plays into the sink `target` of the server at `remote`, over a connection of its own: its
    /// thread is not the one the capture under test runs on.
    BurstTone(const std::string& remote, const std::string& target)
        : connection_(std::make_shared<PipeWireConnection>(
              PipeWireConnection::Options{remote, std::chrono::milliseconds(200)})) {
        if (!connection_->waitConnected(std::chrono::seconds(5))) return;
        PipeWireStream::Config config;
        config.direction = PipeWireStream::Direction::playback;
        config.name = "bench-tone";
        config.realtime = true;
        config.properties["target.object"] = target;
        auto stream =
            PipeWireStream::create(*connection_, std::move(config), {},
                                   [this](PipeWireStream::Block& block) { return fill(block); }, {});
        if (stream) stream_ = std::move(*stream);
    }

    ~BurstTone() { stream_.reset(); }
    BurstTone(const BurstTone&) = delete;
    BurstTone& operator=(const BurstTone&) = delete;

    bool ok() const { return stream_ != nullptr; }
    /// Frames played so far; the first burst starts at frame 0.
    std::int64_t played() const { return played_.load(std::memory_order_relaxed); }

private:
    // Real-time thread: no allocation, no lock.
    std::uint32_t fill(PipeWireStream::Block& block) {
        if (block.planeCount < 1 || !block.planes[0]) return 0;
        std::uint32_t frames = block.capacityFrames[0];
        if (block.requested > 0) frames = std::min(frames, block.requested);
        float* out = block.planes[0];
        std::int64_t n = played_.load(std::memory_order_relaxed);
        for (std::uint32_t i = 0; i < frames; ++i, ++n) {
            const bool on = (n / kHalfPeriodFrames) % 2 == 0;
            const float value =
                on ? 0.25f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * double(n % 48'000) / 48'000.0))
                   : 0.0f;
            out[2 * i] = value;
            out[2 * i + 1] = value;
        }
        played_.store(n, std::memory_order_relaxed);
        return frames;
    }

    std::shared_ptr<PipeWireConnection> connection_;
    std::unique_ptr<PipeWireStream> stream_;
    std::atomic<std::int64_t> played_{0};
};

} // namespace divezuz::bench
