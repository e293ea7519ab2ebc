#pragma once
/// One audio stream of ours on the sound server: stereo Float32 at 48 kHz, captured or played.

#include "platform/pipewire/PipeWireError.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace divezuz {

class PipeWireConnection;

class PipeWireStream {
public:
    enum class Direction { capture, playback };
    enum class State { connecting, paused, streaming, error, unconnected };

    struct Config {
        Direction direction = Direction::capture;
        std::string name;                              ///< node.name
        std::string description;                       ///< node.description, defaults to name
        std::map<std::string, std::string> properties; ///< target.object, stream.capture.sink...
        /// Let the session manager link us (false: links are made by the owner).
        bool autoconnect = true;
        /// The callback runs on the server's real-time thread: no locks, no allocation. Otherwise playback
        /// runs on the loop thread, and capture copies on the real-time thread and hands the audio to the
        /// callback on the loop thread, where a busy machine may keep it waiting.
        bool realtime = false;
        /// Two planes (left, right) instead of interleaved frames.
        bool planar = false;
        /// The graph cycle we ask for: the desktop's usual one. Our consumers buffer far more than a
        /// cycle, and a smaller one forces every stream of the desktop into cycles that a busy machine
        /// cannot keep (even the server's own tools then lose buffers).
        std::uint32_t latencyFrames = 1024;
    };

    /// Capture: interleaved stereo frames and the host-clock tick of the first one. Runs on the
    /// connection's loop thread, or on the real-time thread when `realtime`.
    using CaptureCallback =
        std::function<void(const float* interleaved, std::uint32_t frames, std::uint64_t ticks)>;

    /// Playback: the planes of one buffer to fill. Returns the frame count written.
    struct Block {
        static constexpr int kMaxPlanes = 8;
        float* planes[kMaxPlanes] = {};
        std::uint32_t capacityFrames[kMaxPlanes] = {};
        int planeCount = 0;
        std::uint32_t requested = 0; ///< what the server asked for, 0 when it did not say
        bool interleaved = false;
    };
    /// Runs on the server's real-time thread when `realtime`: no locks, no allocation.
    using PlaybackCallback = std::function<std::uint32_t(Block&)>;

    /// Called on the loop thread; never destroy the stream from inside it.
    using StateCallback = std::function<void(State state, const std::string& error)>;

    /// Made and connected under the connection's loop lock.
    static std::expected<std::unique_ptr<PipeWireStream>, PipeWireError>
    create(PipeWireConnection& connection, Config config, CaptureCallback capture, PlaybackCallback playback,
           StateCallback onState);

    ~PipeWireStream();
    PipeWireStream(const PipeWireStream&) = delete;
    PipeWireStream& operator=(const PipeWireStream&) = delete;

    /// The server's id of our node; 0xffffffff until the server has made it.
    std::uint32_t nodeId() const;
    State state() const;
    /// The connection generation this stream was made on.
    std::uint64_t generation() const;

private:
    struct Impl;
    explicit PipeWireStream(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace divezuz
