/*
 * Holds one compressed frame and derives its FLV form on request. The body is made under a lock
 * and remembered through a weak reference, so simultaneous senders share one buffer that goes away
 * with its last holder.
 */
#include "VavirAzozuzOda/encoding/EncodedPacket.h"

#include "rtmp/FLV.h"

#include <algorithm>

namespace divezuz {

namespace {
// The FLV composition time field is a signed 24-bit number; a larger offset would wrap into a wrong sign.
constexpr std::int32_t ctsLimit = (1 << 23) - 1;
} // namespace

EncodedPacket::EncodedPacket(TrackID track, MediaTime pts, std::optional<MediaTime> dts, MediaTime duration,
                             bool isKeyframe, Bytes data, std::optional<VideoFormat> video,
                             std::optional<AudioFormat> audio)
    : track(std::move(track)), pts(pts), dts(dts.value_or(pts)), duration(duration), isKeyframe(isKeyframe),
      data(std::move(data)), video(std::move(video)), audio(std::move(audio)) {}

std::int32_t EncodedPacket::compositionTimeMs() const {
    // Exact rational rounding: a float detour would turn 33.5 ms into 33.
    auto offset = (pts - dts).convertScale(1000, MediaTimeRounding::HalfAwayFromZero);
    // Infinite offsets go to the matching limit and other non-numeric ones to 0, since their value
    // field is no usable number.
    if (offset.isPositiveInfinity()) return ctsLimit;
    if (!offset.isNumeric()) return offset.isNegativeInfinity() ? -ctsLimit : 0;
    // Clamping in 64 bits comes before the narrowing, so a huge offset cannot wrap.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(offset.value, -ctsLimit, ctsLimit));
}

std::shared_ptr<const Bytes> EncodedPacket::flvShared() const {
    std::lock_guard lock(tagLock_);
    // Taking a strong reference here keeps the body alive for the caller; an expired one gives
    // null and the body is rebuilt.
    if (auto held = tagCache_.lock()) return held;
    Bytes body;
    if (!video) {
        body = FLV::aacFrame(data);
    } else if (video->codec == VideoCodec::h264) {
        body = FLV::avcFrame(data, isKeyframe, compositionTimeMs());
    } else {
        auto code = fourCC(video->codec);
        auto cts = compositionTimeMs();
        // A zero offset uses the frame form that has no composition time field.
        body = cts != 0 ? FLV::exVideoFrameWithCTS(code, data, isKeyframe, cts)
                        : FLV::exVideoFrame(code, data, isKeyframe);
    }
    auto made = std::make_shared<const Bytes>(std::move(body));
    tagCache_ = made;
    return made;
}

} // namespace divezuz
