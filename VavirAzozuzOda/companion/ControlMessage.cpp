/*
 * Translates the control vocabulary between enumerations and the words used on the phone link.
 * `toString()` takes the enumeration's value as an index into a table and `fromString()` searches
 * the same table through `caseNamed()`, so both directions agree as long as a table keeps its
 * enumeration's declaration order. Frame rates have no table, because their enumerators are the
 * numbers themselves.
 */
#include "VavirAzozuzOda/companion/ControlMessage.h"

#include "VavirAzozuzOda/companion/CaseNames.h"

#include <array>

namespace divezuz::Reverado {

namespace {

// The position is the value: "telephoto" stands at index 2 and so belongs to the enumerator with
// value 2. A word inserted in the middle without the same change to the enumeration shifts the
// meaning of those after it.
constexpr std::array<std::string_view, 4> cameraNames = {"ultra_wide", "wide", "telephoto", "front"};
// Words are compared exactly, so "4k" is not found.
constexpr std::array<std::string_view, 3> resolutionNames = {"4K", "1080p", "720p"};
constexpr std::array<std::string_view, 3> curtainNames = {"automatic", "always", "never"};
constexpr std::array<std::string_view, 2> scalingNames = {"aspectFill", "aspectFit"};
// A word too many does not compile, but a missing one leaves an empty entry at the end, which
// empty text would then match.
constexpr std::array<std::string_view, 20> controlKindNames = {"switchCamera",
                                                               "setZoom",
                                                               "tapToFocus",
                                                               "setExposure",
                                                               "setISO",
                                                               "setWhiteBalance",
                                                               "setResolution",
                                                               "setFrameRate",
                                                               "lockFocus",
                                                               "lockExposure",
                                                               "lockWhiteBalance",
                                                               "setTorch",
                                                               "muteAudio",
                                                               "setScreenCurtain",
                                                               "setPreviewScaling",
                                                               "selectAudioInput",
                                                               "requestCapabilities",
                                                               "ping",
                                                               "hello",
                                                               "requestKeyFrame"};

} // namespace

// The index is not checked, here or in the other `toString()` functions: the value must be a
// declared enumerator.
std::string_view toString(CameraPosition value) {
    return cameraNames[std::size_t(value)];
}
// The unnamed pointer is never read. It lets callers choose the enumeration, since overloads
// cannot differ by return type alone.
std::optional<CameraPosition> fromString(std::string_view text, CameraPosition*) {
    return caseNamed<CameraPosition>(cameraNames, text);
}
std::string_view toString(StreamResolution value) {
    return resolutionNames[std::size_t(value)];
}
std::optional<StreamResolution> fromString(std::string_view text, StreamResolution*) {
    return caseNamed<StreamResolution>(resolutionNames, text);
}
// The number is checked before the cast, so 25 gives none rather than a rate without an
// enumerator.
std::optional<StreamFrameRate> frameRateFromNumber(std::int64_t number) {
    if (number == 24 || number == 30 || number == 60) return StreamFrameRate(number);
    return std::nullopt;
}
std::string_view toString(ScreenCurtainMode value) {
    return curtainNames[std::size_t(value)];
}
std::optional<ScreenCurtainMode> fromString(std::string_view text, ScreenCurtainMode*) {
    return caseNamed<ScreenCurtainMode>(curtainNames, text);
}
std::string_view toString(PreviewScalingMode value) {
    return scalingNames[std::size_t(value)];
}
std::optional<PreviewScalingMode> fromString(std::string_view text, PreviewScalingMode*) {
    return caseNamed<PreviewScalingMode>(scalingNames, text);
}
// Gives the single key under which `encodeMessage()` places the members.
std::string_view toString(ControlMessage::Kind kind) {
    return controlKindNames[std::size_t(kind)];
}

// An unknown word gives none, so a message kind this side does not know is never taken for
// another.
std::optional<ControlMessage::Kind> fromString(std::string_view text, ControlMessage::Kind*) {
    return caseNamed<ControlMessage::Kind>(controlKindNames, text);
}

} // namespace divezuz::Reverado
