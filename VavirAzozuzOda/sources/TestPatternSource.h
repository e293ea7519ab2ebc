#pragma once
/// The test picture: colour bars over a grey ramp, a moving white block and a running timecode label;
/// A/V-sync mode flashes the whole frame white on the frame nearest every whole second after the
/// engine's origin (the beep of the pattern's tone starts at the same instants), and stress mode lays
/// full-frame noise that changes every frame over it.

#include "VavirAzozuzOda/compositor/VideoSource.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace divezuz {

class TestPatternSource final : public VideoSource {
public:
    static constexpr Size size{1920, 1080};

    TestPatternSource(const Uuid& id, bool avSync, bool stress);

    Uuid id() const override { return id_; }
    Size nativeSize() const override { return size; }
    std::optional<Image> image(const SourceTime& time) const override;

    bool avSync() const { return avSync_; }
    bool stress() const { return stress_; }

    /// Whether the frame at `time` is an A/V-sync flash (only in A/V-sync mode).
    bool isFlash(const SourceTime& time) const;
    /// Left edge of the moving block at `seconds`.
    static double blockX(double seconds);
    /// The noise layer's offset for a frame number.
    static std::pair<double, double> noiseOffset(std::int64_t frameIndex);
    /// The label's text for a time (drawn from the time in tenths of a second).
    static std::string labelText(double seconds);

private:
    std::optional<Image> label(double seconds) const;

    Uuid id_;
    bool avSync_;
    bool stress_;
    Image noise_;
    Image bars_;
    Image white_;
    Image block_;
    mutable std::mutex labelMutex_;
    mutable std::int64_t labelKey_ = -1;
    mutable std::optional<Image> labelImage_;
};

} // namespace divezuz
