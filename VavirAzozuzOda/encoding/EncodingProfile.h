#pragma once
/// One concrete video encode: the unit the session builds an encoder for and shares by signature.

#include "VavirAzozuzOda/encoding/RateControl.h"
#include "VavirAzozuzOda/encoding/TrackID.h"
#include "VavirAzozuzOda/model/CanvasID.h"
#include "VavirAzozuzOda/model/VideoCodec.h"
#include <string>

namespace divezuz {

struct EncodingProfile {
    /// "E1", "E2"… from the planner, "L-landscape"/"L-vertical" for local encodes.
    std::string id;
    CanvasID canvas = CanvasID::landscape;
    VideoCodec codec = VideoCodec::h264;
    int width = 0;
    int height = 0;
    int fps = 0;
    int bitrateKbps = 0;
    double keyframeSeconds = 2.0;
    RateControl rateControl = RateControl::cbr;
    double quality = 0.65;
    bool bFrames = false;

    TrackID track() const { return TrackID::video(id); }
    /// One line for the user, e.g. "1920×1080@60 H.264 6.0 Mb/s".
    std::string summary() const;
    /// The identity of the encode: two profiles with the same signature are encoded once. The id is
    /// not part of it.
    std::string signature() const;

    bool operator==(const EncodingProfile&) const = default;
};

/// The shortest decimal text that reads back as `seconds`, always with a fractional part ("2.0").
std::string keyframeSecondsText(double seconds);

} // namespace divezuz
