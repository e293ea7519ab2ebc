#pragma once
/// What the studio tells the phone: its hello, requests and camera commands, with the enumerations and
/// the hello record they carry, written as one-key JSON objects named after the message.

#include "platform/foundation/Bytes.h"
#include "platform/foundation/Json.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz::Reverado {

enum class CameraPosition { ultraWide, wide, telephoto, front };
std::string_view toString(CameraPosition value); ///< "ultra_wide", "wide", "telephoto", "front"
std::optional<CameraPosition> fromString(std::string_view text, CameraPosition*);

enum class StreamResolution { uhd4K, fhd1080, hd720 };
std::string_view toString(StreamResolution value); ///< "4K", "1080p", "720p"
std::optional<StreamResolution> fromString(std::string_view text, StreamResolution*);

/// Written as the number itself.
enum class StreamFrameRate { fps24 = 24, fps30 = 30, fps60 = 60 };
std::optional<StreamFrameRate> frameRateFromNumber(std::int64_t number);

enum class ScreenCurtainMode { automatic, always, never };
std::string_view toString(ScreenCurtainMode value);
std::optional<ScreenCurtainMode> fromString(std::string_view text, ScreenCurtainMode*);

enum class PreviewScalingMode { aspectFill, aspectFit };
std::string_view toString(PreviewScalingMode value);
std::optional<PreviewScalingMode> fromString(std::string_view text, PreviewScalingMode*);

struct AudioFormatInfo {
    std::int64_t sampleRate = 0;
    std::int64_t channels = 0;
    std::string format;
    bool operator==(const AudioFormatInfo&) const = default;
};

/// Both sides' greeting.
struct HelloInfo {
    std::int64_t protocolVersion = 0;
    std::string app;
    std::string appVersion;
    std::string os;
    std::vector<std::string> supportedCodecs;
    std::optional<AudioFormatInfo> audio; ///< left out of the JSON when absent
    std::vector<std::string> features;
    bool operator==(const HelloInfo&) const = default;

    Json toJson() const;
    static std::optional<HelloInfo> fromJson(const Json& json);
};

/// One message; `kind` says which, and only the fields named after that message's labels matter.
struct ControlMessage {
    enum class Kind {
        switchCamera,
        setZoom,
        tapToFocus,
        setExposure,
        setISO,
        setWhiteBalance,
        setResolution,
        setFrameRate,
        lockFocus,
        lockExposure,
        lockWhiteBalance,
        setTorch,
        muteAudio,
        setScreenCurtain,
        setPreviewScaling,
        selectAudioInput,
        requestCapabilities,
        ping,
        hello,
        requestKeyFrame,
    };

    Kind kind = Kind::ping;
    CameraPosition camera = CameraPosition::wide; ///< switchCamera
    double factor = 0;                            ///< setZoom
    double x = 0, y = 0;                          ///< tapToFocus
    double bias = 0;                              ///< setExposure
    double value = 0;                             ///< setISO
    double temperature = 0;                       ///< setWhiteBalance
    StreamResolution resolution = StreamResolution::fhd1080;
    StreamFrameRate frameRate = StreamFrameRate::fps30;
    bool locked = false;  ///< lockFocus, lockExposure, lockWhiteBalance
    bool enabled = false; ///< setTorch
    bool muted = false;   ///< muteAudio
    ScreenCurtainMode curtain = ScreenCurtainMode::automatic;
    PreviewScalingMode scaling = PreviewScalingMode::aspectFit;
    std::string id; ///< selectAudioInput
    HelloInfo hello;
    bool operator==(const ControlMessage&) const = default;

    static ControlMessage make(Kind kind) {
        ControlMessage m;
        m.kind = kind;
        return m;
    }

    Json toJson() const;
    /// The JSON text a control frame carries; none when a number is not finite.
    std::optional<Bytes> encode() const;
    /// The reason is the decoder's description (for a wrong number of case keys, `wire::invalidKeyCount`).
    static std::expected<ControlMessage, std::string> decode(std::span<const std::uint8_t> text);
};

std::string_view toString(ControlMessage::Kind kind);

} // namespace divezuz::Reverado
