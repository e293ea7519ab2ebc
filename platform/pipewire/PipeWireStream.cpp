#include "platform/pipewire/PipeWireStream.h"

#include "platform/pipewire/PipeWireCaptureTimeline.h"
#include "platform/pipewire/PipeWireConnection.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <optional>

namespace divezuz {

struct PipeWireStream::Impl {
    PipeWireConnection* connection = nullptr;
    Config config;
    CaptureCallback capture;
    PlaybackCallback playback;
    StateCallback onState;
    pw_stream* stream = nullptr;
    spa_hook listener{};
    pw_stream_events events{};
    std::atomic<State> state{State::connecting};
    std::uint64_t generation = 0;

    // A capture thread that runs late must find room for what arrived meanwhile: ask for more
    // buffers than the default few, so a stall of a few quanta loses nothing.
    static void onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
        auto* self = static_cast<Impl*>(data);
        if (id != SPA_PARAM_Format || !param || self->config.direction != Direction::capture) return;
        std::uint8_t podBuffer[256];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(podBuffer, sizeof(podBuffer));
        const spa_pod* params[1] = {static_cast<const spa_pod*>(
            spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
                                       SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(32, 8, 64)))};
        pw_stream_update_params(self->stream, params, 1);
    }

    static void onStateChanged(void* data, pw_stream_state, pw_stream_state now, const char* error) {
        auto* self = static_cast<Impl*>(data);
        State s = State::connecting;
        switch (now) {
        case PW_STREAM_STATE_ERROR:
            s = State::error;
            break;
        case PW_STREAM_STATE_UNCONNECTED:
            s = State::unconnected;
            break;
        case PW_STREAM_STATE_CONNECTING:
            s = State::connecting;
            break;
        case PW_STREAM_STATE_PAUSED:
            s = State::paused;
            break;
        case PW_STREAM_STATE_STREAMING:
            s = State::streaming;
            break;
        }
        self->state.store(s, std::memory_order_release);
        if (self->onState) self->onState(s, error ? error : "");
    }

    // Captured audio is stamped on the server's real-time thread: read later, the stream's time
    // belongs to whichever cycle ran last, not to the buffer in hand. A `realtime` owner takes it
    // there; for the others it crosses to the loop thread here: the real-time side copies each
    // cycle's buffer and never waits, the loop thread hands it on (and may allocate).
    static constexpr int kSlots = 64;
    static constexpr std::uint32_t kSlotFrames = 4096;
    struct Slot {
        std::uint32_t frames = 0;
        std::uint64_t ticks = 0;
    };
    std::unique_ptr<float[]> slotData;
    Slot slots[kSlots];
    std::atomic<std::uint64_t> written{0};
    std::atomic<std::uint64_t> read{0};
    std::atomic<std::uint64_t> overflows{0};
    spa_source* wakeup = nullptr;
    PipeWireCaptureTimeline timeline; // real-time thread only

    // Real-time thread: copies, stamps, signals. No locks, no allocation.
    void processCapture() {
        pw_buffer* b = pw_stream_dequeue_buffer(stream);
        if (!b) return;
        spa_buffer* buf = b->buffer;
        if (buf->n_datas >= 1 && buf->datas[0].data && buf->datas[0].chunk) {
            const spa_chunk* chunk = buf->datas[0].chunk;
            const std::uint32_t offset = std::min(chunk->offset, buf->datas[0].maxsize);
            std::uint32_t frames =
                std::min(chunk->size, buf->datas[0].maxsize - offset) / (2 * sizeof(float));
            const float* samples =
                reinterpret_cast<const float*>(static_cast<const std::uint8_t*>(buf->datas[0].data) + offset);
            pw_time time{};
            pw_stream_get_time_n(stream, &time, sizeof(time));
            // The first frame was heard `delay` before the cycle, plus what still waits in queues.
            std::int64_t behind = 0;
            if (time.rate.denom > 0) behind = time.delay * 1'000'000'000LL * time.rate.num / time.rate.denom;
            behind += static_cast<std::int64_t>(time.queued + time.buffered) * 1'000'000'000LL / 48'000;
            std::int64_t at = timeline.stamp(static_cast<double>(time.now - behind), frames);
            if (config.realtime) {
                if (capture) capture(samples, frames, at > 0 ? static_cast<std::uint64_t>(at) : 0);
                frames = 0;
            }
            while (frames > 0) {
                const std::uint64_t w = written.load(std::memory_order_relaxed);
                if (w - read.load(std::memory_order_acquire) >= kSlots) {
                    overflows.fetch_add(1, std::memory_order_relaxed);
                    break;
                }
                const std::uint32_t n = std::min(frames, kSlotFrames);
                Slot& slot = slots[w % kSlots];
                std::copy(samples, samples + 2 * n, slotData.get() + (w % kSlots) * kSlotFrames * 2);
                slot.frames = n;
                slot.ticks = at > 0 ? static_cast<std::uint64_t>(at) : 0;
                written.store(w + 1, std::memory_order_release);
                samples += 2 * n;
                frames -= n;
                at += static_cast<std::int64_t>(n) * 1'000'000'000LL / 48'000;
            }
        }
        pw_stream_queue_buffer(stream, b);
        if (!config.realtime) pw_loop_signal_event(pw_thread_loop_get_loop(connection->threadLoop()), wakeup);
    }

    // Loop thread.
    void drainCapture() {
        for (;;) {
            const std::uint64_t r = read.load(std::memory_order_relaxed);
            if (r == written.load(std::memory_order_acquire)) return;
            const Slot& slot = slots[r % kSlots];
            if (capture) capture(slotData.get() + (r % kSlots) * kSlotFrames * 2, slot.frames, slot.ticks);
            read.store(r + 1, std::memory_order_release);
        }
    }

    // Real-time thread when `realtime`: fills what the callback gives and queues at once.
    void processPlayback() {
        pw_buffer* b = pw_stream_dequeue_buffer(stream);
        if (!b) return;
        spa_buffer* buf = b->buffer;
        Block block;
        block.interleaved = !config.planar;
        const std::uint32_t stride = config.planar ? sizeof(float) : 2 * sizeof(float);
        block.planeCount = static_cast<int>(std::min<std::uint32_t>(buf->n_datas, Block::kMaxPlanes));
        for (int i = 0; i < block.planeCount; ++i) {
            block.planes[i] = static_cast<float*>(buf->datas[i].data);
            block.capacityFrames[i] = block.planes[i] ? buf->datas[i].maxsize / stride : 0;
        }
        block.requested = static_cast<std::uint32_t>(b->requested);
        const std::uint32_t written = playback ? playback(block) : 0;
        for (int i = 0; i < block.planeCount; ++i) {
            if (!buf->datas[i].chunk) continue;
            buf->datas[i].chunk->offset = 0;
            buf->datas[i].chunk->stride = static_cast<std::int32_t>(stride);
            buf->datas[i].chunk->size = std::min(written, block.capacityFrames[i]) * stride;
        }
        pw_stream_queue_buffer(stream, b);
    }
};

PipeWireStream::PipeWireStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::expected<std::unique_ptr<PipeWireStream>, PipeWireError>
PipeWireStream::create(PipeWireConnection& connection, Config config, CaptureCallback capture,
                       PlaybackCallback playback, StateCallback onState) {
    PipeWireConnection::Lock lock(connection);
    if (!connection.core()) return std::unexpected(connection.failure());
    auto impl = std::make_unique<Impl>();
    impl->connection = &connection;
    impl->config = std::move(config);
    impl->capture = std::move(capture);
    impl->playback = std::move(playback);
    impl->onState = std::move(onState);
    impl->generation = connection.generation();
    const Config& c = impl->config;
    const bool isCapture = c.direction == Direction::capture;

    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, isCapture ? "Capture" : "Playback",
        PW_KEY_MEDIA_ROLE, "Production", PW_KEY_NODE_NAME, c.name.c_str(), PW_KEY_NODE_DESCRIPTION,
        (c.description.empty() ? c.name : c.description).c_str(), nullptr);
    pw_properties_setf(props, PW_KEY_NODE_LATENCY, "%u/48000", c.latencyFrames);
    for (const auto& [key, value] : c.properties)
        pw_properties_set(props, key.c_str(), value.c_str());

    impl->stream = pw_stream_new(connection.core(), c.name.c_str(), props);
    if (!impl->stream) return std::unexpected(PipeWireError::fromErrno(errno, "cannot make a stream"));
    impl->events.version = PW_VERSION_STREAM_EVENTS;
    impl->events.state_changed = &Impl::onStateChanged;
    impl->events.param_changed = &Impl::onParamChanged;
    if (isCapture && !c.realtime) {
        // Zeroed here, so that the real-time thread never takes a first-touch page fault, which on a
        // machine short of memory waits for reclaim.
        impl->slotData.reset(new float[Impl::kSlots * Impl::kSlotFrames * 2]());
        impl->wakeup = pw_loop_add_event(
            pw_thread_loop_get_loop(connection.threadLoop()),
            [](void* data, std::uint64_t) { static_cast<Impl*>(data)->drainCapture(); }, impl.get());
    }
    if (isCapture)
        impl->events.process = [](void* data) { static_cast<Impl*>(data)->processCapture(); };
    else
        impl->events.process = [](void* data) { static_cast<Impl*>(data)->processPlayback(); };
    pw_stream_add_listener(impl->stream, &impl->listener, &impl->events, impl.get());

    std::uint8_t podBuffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(podBuffer, sizeof(podBuffer));
    spa_audio_info_raw info{};
    info.format = c.planar ? SPA_AUDIO_FORMAT_F32P : SPA_AUDIO_FORMAT_F32;
    info.rate = 48'000;
    info.channels = 2;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};

    std::uint32_t flags = PW_STREAM_FLAG_MAP_BUFFERS;
    if (c.autoconnect) flags |= PW_STREAM_FLAG_AUTOCONNECT;
    if (c.realtime || isCapture) flags |= PW_STREAM_FLAG_RT_PROCESS;
    const int res = pw_stream_connect(impl->stream, isCapture ? PW_DIRECTION_INPUT : PW_DIRECTION_OUTPUT,
                                      PW_ID_ANY, static_cast<pw_stream_flags>(flags), params, 1);
    if (res < 0) {
        spa_hook_remove(&impl->listener);
        pw_stream_destroy(impl->stream);
        if (impl->wakeup)
            pw_loop_destroy_source(pw_thread_loop_get_loop(connection.threadLoop()), impl->wakeup);
        return std::unexpected(PipeWireError::fromErrno(res, "cannot connect a stream"));
    }
    return std::unique_ptr<PipeWireStream>(new PipeWireStream(std::move(impl)));
}

PipeWireStream::~PipeWireStream() {
    PipeWireConnection::Lock lock(*impl_->connection);
    spa_hook_remove(&impl_->listener);
    pw_stream_destroy(impl_->stream);
    if (impl_->wakeup)
        pw_loop_destroy_source(pw_thread_loop_get_loop(impl_->connection->threadLoop()), impl_->wakeup);
}

std::uint32_t PipeWireStream::nodeId() const {
    PipeWireConnection::Lock lock(*impl_->connection);
    return pw_stream_get_node_id(impl_->stream);
}

PipeWireStream::State PipeWireStream::state() const {
    return impl_->state.load(std::memory_order_acquire);
}

std::uint64_t PipeWireStream::generation() const {
    return impl_->generation;
}

} // namespace divezuz
