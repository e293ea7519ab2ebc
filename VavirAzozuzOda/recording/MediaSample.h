#pragma once
/// One compressed sample on its way into a file: its bytes (shared, never copied) and its file times.

#include "platform/media/MediaTime.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace divezuz {

struct MediaSample {
    /// Keeps `data` alive: an encoded packet, a demuxed packet.
    std::shared_ptr<const void> owner;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    MediaTime pts;
    /// Invalid: the sample decodes at its presentation time.
    MediaTime dts = MediaTime::invalid();
    MediaTime duration = MediaTime::zero();
    bool isKeyframe = true;
    /// Audio only: how much of the sample's start lies before the file's time zero and is not heard.
    MediaTime trimAtStart = MediaTime::zero();

    MediaTime decodeTime() const { return dts.isNumeric() ? dts : pts; }
};

} // namespace divezuz
