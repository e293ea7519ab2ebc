/*
 * Models a status message as one flat record: a kind tag beside the fields of all the kinds,
 * instead of a variant. The smaller records nest inside it, cameras within capabilities and
 * formats within cameras, and share the resolution, codec and position types with the control and
 * video headers. A sender calls make, fills the fields of that kind and encodes; a receiver
 * decodes and checks kind before reading anything else.
 */
#pragma once
/// What the phone tells the studio: its hello, capabilities, settings and state changes, with the camera
/// description records they carry, read from one-key JSON objects named after the message.

#include "VavirAzozuzOda/companion/ControlMessage.h"
#include "VavirAzozuzOda/companion/VideoFrameHeader.h"

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace divezuz::Reverado {

// The order is the index into thermalNames in StatusMessage.cpp, so a new level needs its name at
// the same position there.
enum class ThermalLevel { nominal, fair, serious, critical };
std::string_view toString(ThermalLevel value);
std::optional<ThermalLevel> fromString(std::string_view text, ThermalLevel*);

// As with the thermal levels, the order must match connectionNames.
enum class ConnectionType { wifi, wired, unknown };
std::string_view toString(ConnectionType value);
std::optional<ConnectionType> fromString(std::string_view text, ConnectionType*);

enum class AudioInputLocation { iphone, mac };
std::string_view toString(AudioInputLocation value);
std::optional<AudioInputLocation> fromString(std::string_view text, AudioInputLocation*);

// One resolution with its own frame rate ceiling. The ceiling is a plain integer and not a
// StreamFrameRate, so it can hold rates other than 24, 30 and 60.
struct SupportedFormat {
    StreamResolution resolution = StreamResolution::fhd1080;
    std::int64_t maxFrameRate = 0;
    bool operator==(const SupportedFormat&) const = default;
};

// The limits start at zero, which gives an empty zoom and ISO range until real values are filled
// in; the record itself does not enforce that a minimum stays below its maximum.
struct CameraInfo {
    CameraPosition position = CameraPosition::wide;
    double maxZoomFactor = 0;
    double minZoomFactor = 0;
    double defaultZoomFactor = 0;
    bool hasOpticalStabilization = false;
    double maxISO = 0;
    double minISO = 0;
    std::vector<SupportedFormat> supportedFormats;
    double nativeZoomFactor = 0;
    bool operator==(const CameraInfo&) const = default;
};

struct CameraCapabilities {
    std::vector<CameraInfo> availableCameras;
    bool hasFlash = false;
    bool hasTorch = false;
    std::string deviceModel;
    bool operator==(const CameraCapabilities&) const = default;
};

// Its defaults form a usable state by themselves, with zoom at 1 instead of 0. Equality compares
// the doubles exactly, so a tiny change in zoom already counts as different settings.
struct StreamSettings {
    StreamResolution resolution = StreamResolution::fhd1080;
    StreamFrameRate frameRate = StreamFrameRate::fps30;
    VideoCodec codec = VideoCodec::h265;
    CameraPosition activeCamera = CameraPosition::wide;
    double zoomFactor = 1;
    double exposureBias = 0;
    double isoValue = 0;
    double whiteBalanceTemperature = 0;
    bool isFocusLocked = false;
    bool isExposureLocked = false;
    bool isWhiteBalanceLocked = false;
    bool isTorchOn = false;
    VideoOrientation orientation = VideoOrientation::portrait;
    bool operator==(const StreamSettings&) const = default;
};

struct AudioInputInfo {
    std::string id;
    std::string name;
    AudioInputLocation location = AudioInputLocation::iphone;
    bool operator==(const AudioInputInfo&) const = default;
};

/// One message; `kind` says which, and only the fields named after that message's labels matter.
struct StatusMessage {
    // The number of each kind indexes statusKindNames. A kind inserted in the middle shifts all
    // later ones, so its name must go in at the same place.
    enum class Kind {
        hello,
        capabilities,
        currentSettings,
        focusChanged,
        exposureChanged,
        zoomChanged,
        orientationChanged,
        thermalWarning,
        batteryStatus,
        connectionInfo,
        audioInputs,
        currentAudioInput,
        streamStarted,
        streamStopped,
        error,
        pong,
    };

    Kind kind = Kind::pong;
    HelloInfo hello;
    CameraCapabilities capabilities;
    StreamSettings settings;
    double x = 0, y = 0; ///< focusChanged
    double bias = 0;     ///< exposureChanged
    double factor = 0;   ///< zoomChanged
    VideoOrientation orientation = VideoOrientation::portrait;
    // Two kinds use the wire label "level" with different types, a name here and a number below,
    // hence two separate fields.
    ThermalLevel thermalLevel = ThermalLevel::nominal; ///< thermalWarning "level"
    double batteryLevel = 0;                           ///< batteryStatus "level"
    bool isCharging = false;
    ConnectionType connection = ConnectionType::unknown;
    std::vector<AudioInputInfo> audioInputs;
    std::string id;   ///< currentAudioInput
    std::string text; ///< error
    // Compares the fields the kind does not use as well: two pong messages with different leftover
    // x values are unequal.
    bool operator==(const StatusMessage&) const = default;

    // Sets the kind alone. The other fields keep their defaults, so the caller must still fill in
    // those that belong to this kind.
    static StatusMessage make(Kind kind) {
        StatusMessage m;
        m.kind = kind;
        return m;
    }

    Json toJson() const;
    std::optional<Bytes> encode() const;
    // Yields either a message or the text of a reason, so the result must be tested before its
    // value is read.
    static std::expected<StatusMessage, std::string> decode(std::span<const std::uint8_t> text);
};

std::string_view toString(StatusMessage::Kind kind);

/// Status payloads longer than this are dropped undecoded: real ones are a few kilobytes at most.
inline constexpr std::size_t maxStatusPayloadLength = 1u << 20;

} // namespace divezuz::Reverado
