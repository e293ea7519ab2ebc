#pragma once
/// What the compositor draws: a shared, long-lived object that hands out its latest picture.

#include "VavirAzozuzOda/compositor/SourceTime.h"
#include "platform/foundation/Uuid.h"
#include "platform/geometry/Geometry.h"
#include "platform/image/Image.h"

#include <memory>
#include <optional>

namespace divezuz {

class VideoSource {
public:
    virtual ~VideoSource() = default;

    /// The id of the descriptor the source was built from.
    virtual Uuid id() const = 0;
    /// The natural picture size in pixels; items fit and crop against it.
    virtual Size nativeSize() const = 0;
    /// The picture for the frame `time` describes, or none while there is nothing to show. Called
    /// from several render threads at once, once per frame per use: it must be cheap and never wait
    /// for capture or decoding. Handing out the same picture while nothing changed lets filtered
    /// results be reused.
    virtual std::optional<Image> image(const SourceTime& time) const = 0;
    /// One use drew this frame's picture at `across` × `up` of its size (each at most 1). A source whose
    /// pictures cost by their size, a decoded video, may make its next ones smaller while every use
    /// draws them well below it. Called like image(), after it: must be cheap and never wait.
    virtual void shownAt(double across, double up) const {
        (void)across;
        (void)up;
    }
    virtual void start() {}
    /// Must tolerate a second call.
    virtual void stop() {}
};

using VideoSourceRef = std::shared_ptr<VideoSource>;

} // namespace divezuz
