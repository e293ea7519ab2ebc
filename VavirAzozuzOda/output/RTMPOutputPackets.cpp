// The packet path of an output: admission, draining to the connection, stream headers, completions.
#include "VavirAzozuzOda/output/RTMPOutput.h"

#include "platform/hostclock/HostClock.h"
#include "rtmp/FLV.h"

#include <cmath>

namespace divezuz {

// Runs on the caller's thread. The relaxed path is to filter by track id, admit under
// sendQueueLock_, then hop to queue_ for everything else. The packet is admitted before
// drainScheduled_ is exchanged, so when a drain is already pending that drain is bound to find it.
void RTMPOutput::enqueue(const std::shared_ptr<const EncodedPacket>& packet) {
    const auto& wanted = packet->track.kind == TrackID::Kind::video ? config_.video.id : config_.audio.id;
    if (packet->track.id != wanted) return;
    if (!accepting_.load(std::memory_order_acquire)) return;
    {
        LockGuard lock(sendQueueLock_);
        sendQueue_.admit(packet);
    }
    if (drainScheduled_.exchange(true)) return;
    queue_->async([self = shared_from_this()] {
        self->onQueue_.enter();
        // Cleared before draining, not after: a packet admitted while drain runs then schedules
        // another pass instead of waiting in the queue unnoticed.
        self->drainScheduled_.store(false);
        self->drain();
    });
}

// Bytes that may be handed to the connection before waiting for completions: a quarter second of
// the configured bitrate, but at least 262,144. With 6000 + 160 kbps, 770,000 bytes a second falls
// under the threshold and gives 262,144; 12000 + 160 kbps gives 1,520,000 / 4 = 380,000.
std::int64_t RTMPOutput::inFlightLimit() const {
    const std::int64_t perSecond =
        (static_cast<std::int64_t>(config_.video.bitrateKbps) + config_.audio.bitrateKbps) * 1000 / 8;
    return perSecond >= 1'048'576 ? perSecond / 4 : 262'144;
}

void RTMPOutput::drain() {
    using K = OutputState::Kind;
    const auto kind = state_.kind();
    if (kind != K::live && kind != K::congested && kind != K::stalled) return;
    if (!publisher_ || publisher_->state() != RTMPPublisher::State::live) return;
    const auto limit = inFlightLimit();
    // Once the limit is reached the rest stays in sendQueue_, where it can still be trimmed;
    // handleCompletion calls drain again when bytes come free. The lock covers only the pop, so
    // enqueue is not held up by a send.
    while (inFlight_ < limit && publisher_) {
        SendQueue::Packet packet;
        {
            LockGuard lock(sendQueueLock_);
            packet = sendQueue_.popFront();
        }
        if (!packet) return;
        sendPacket(*packet);
    }
}

void RTMPOutput::sendPacket(const EncodedPacket& packet) {
    if (!epoch_) {
        // A connection starts at a video key frame. Whatever is popped before it, audio included,
        // is discarded here and does not enter the queue's drop counters.
        if (!packet.isVideo() || !packet.isKeyframe) return;
        if (config_.skipWarmUpGOP && !skippedWarmUp_) {
            // Swallowing this key frame leaves epoch_ unset, so the rest of its group fails the
            // key frame test above and sending begins at the second key frame.
            skippedWarmUp_ = true;
            return;
        }
        epoch_ = packet.dts;
        sendStreamHeaders(*packet.video);
    }
    const double t = (packet.dts - *epoch_).seconds();
    // Packets that would round to -1 ms or earlier are left out; a smaller negative offset becomes
    // 0. Audio 20 ms before the epoch is dropped, audio 0.3 ms before it is sent at 0.
    if (t <= -0.0005) return;
    const double ms = std::max(0.0, std::round(t * 1000));
    // The cap keeps the value within 32 bits, as converting a larger double would be undefined.
    const auto timestamp = static_cast<std::uint32_t>(std::min(ms, 4294967295.0));
    const bool video = packet.isVideo();
    RTMPMessage message(video ? RTMPMessageType::video : RTMPMessageType::audio, publisher_->streamID(),
                        timestamp, packet.flvShared());
    sendMessage(std::move(message), video ? RTMPChunkStream::video : RTMPChunkStream::audio, video);
}

// Metadata and both codec configurations go out at timestamp 0 ahead of the first frame, because a
// decoder needs them to read what follows. They are sent with video = false so that framesSent_
// counts pictures only.
void RTMPOutput::sendStreamHeaders(const VideoFormat& format) {
    FLV::Metadata metadata;
    metadata.width = format.width;
    metadata.height = format.height;
    metadata.frameRate = format.fps;
    metadata.videoKbps = format.bitrateKbps;
    metadata.videoCodec = std::string(fourCC(format.codec));
    metadata.audioKbps = config_.audio.bitrateKbps;
    metadata.audioSampleRate = config_.audio.sampleRate;
    metadata.audioChannels = config_.audio.channels;
    metadata.encoder = config_.encoderName;
    const auto streamID = publisher_->streamID();
    sendMessage(RTMPMessage::data(FLV::setDataFrame(metadata), streamID, 0), RTMPChunkStream::streamCommand,
                false);
    auto videoHeader = format.codec == VideoCodec::h264
                           ? FLV::avcSequenceHeader(format.configurationRecord)
                           : FLV::exVideoSequenceStart(fourCC(format.codec), format.configurationRecord);
    sendMessage(RTMPMessage(RTMPMessageType::video, streamID, 0, std::move(videoHeader)),
                RTMPChunkStream::video, false);
    const auto asc = FLV::audioSpecificConfig(config_.audio.sampleRate, config_.audio.channels);
    sendMessage(RTMPMessage(RTMPMessageType::audio, streamID, 0, FLV::aacSequenceHeader(asc)),
                RTMPChunkStream::audio, false);
}

void RTMPOutput::sendMessage(RTMPMessage message, std::uint32_t csid, bool video) {
    if (!publisher_) return;
    std::weak_ptr<RTMPOutput> weak = weak_from_this();
    // The generation taken here lets a late completion be matched to the connection it was sent
    // on. The weak pointer keeps a pending send from extending the output's life.
    const auto generation = generation_;
    const auto sentAt = now();
    const auto bytes = publisher_->send(
        message, csid, [weak, generation, video, sentAt](std::int64_t n, std::error_code error) {
            if (auto self = weak.lock()) {
                self->onQueue_.enter(); // completions arrive on the publisher's queue, which is ours
                self->handleCompletion(generation, n, !error, video, sentAt);
            }
        });
    // A refused send has completed already (with 0 bytes); only count what went to this connection.
    if (generation == generation_) inFlight_ += bytes;
}

void RTMPOutput::handleCompletion(std::uint64_t generation, std::int64_t bytes, bool accepted, bool video,
                                  std::uint64_t sentAt) {
    if (generation == closingGeneration_) {
        // What a stopped connection still hands over reaches the server: count it, though nothing waits
        // for it any more.
        if (accepted) countAccepted(now(), bytes, video);
        refreshStats();
        return;
    }
    // A connection that was replaced or dropped no longer owns the in-flight count or the statistics.
    if (generation != generation_) return;
    // Clamped at zero so that the count can't go negative and widen the window drain works with.
    inFlight_ = std::max<std::int64_t>(0, inFlight_ - bytes);
    const auto t = now();
    lastCompletion_ = t;
    if (accepted) countAccepted(t, bytes, video);
    latencies_.push_back(t > sentAt ? HostClock::seconds(t - sentAt) * 1000 : 0.0);
    // The latency percentiles cover the last 400 completions.
    while (latencies_.size() > 400)
        latencies_.pop_front();
    // A completion ends the stall, and the state must be live again before drain refills the
    // window.
    if (state_.kind() == OutputState::Kind::stalled) setState(OutputState::live());
    drain();
}

void RTMPOutput::countAccepted(std::uint64_t time, std::int64_t bytes, bool video) {
    bytesSent_ += bytes;
    completions_.push_back({time, bytes, video});
    if (video) ++framesSent_;
}

} // namespace divezuz
