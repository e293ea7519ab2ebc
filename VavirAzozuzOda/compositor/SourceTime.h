#pragma once
/// Which frame a video source is asked to draw, and where that frame lies on the host clock.

#include "platform/media/MediaTime.h"

#include <cstdint>

namespace divezuz {

struct SourceTime {
    /// Presentation time of the requested picture, on the host clock.
    MediaTime pts = MediaTime::zero();
    /// The engine's time origin on the same clock.
    MediaTime origin = MediaTime::zero();
    /// The rate in force for that picture.
    int fps = 30;
    /// The picture's number since the origin.
    std::int64_t frameIndex = 0;

    /// Not clamped: a picture before the origin gives a negative value.
    double secondsSinceOrigin() const { return (pts - origin).seconds(); }
};

} // namespace divezuz
