/*
 * Maps the status enumerations to their wire names and back. Each table is indexed by the
 * enumerator's number, so toString is a plain lookup and fromString a search for the position, and
 * the two stay inverse only while table and enumeration share one order.
 */
#include "VavirAzozuzOda/companion/StatusMessage.h"

#include "VavirAzozuzOda/companion/CaseNames.h"

#include <array>

namespace divezuz::Reverado {

namespace {

constexpr std::array<std::string_view, 4> thermalNames = {"nominal", "fair", "serious", "critical"};
constexpr std::array<std::string_view, 3> connectionNames = {"wifi", "wired", "unknown"};
constexpr std::array<std::string_view, 2> locationNames = {"iphone", "mac"};
// Same order as StatusMessage::Kind, from hello at 0 to pong at 15. Swapping two entries would
// still compile but exchange the meaning of two messages.
constexpr std::array<std::string_view, 16> statusKindNames = {
    "hello",       "capabilities",       "currentSettings", "focusChanged",  "exposureChanged",
    "zoomChanged", "orientationChanged", "thermalWarning",  "batteryStatus", "connectionInfo",
    "audioInputs", "currentAudioInput",  "streamStarted",   "streamStopped", "error",
    "pong"};

} // namespace

std::string_view toString(ThermalLevel value) {
    // The index is not checked, so the value must be a declared enumerator.
    return thermalNames[std::size_t(value)];
}
// The unnamed pointer only selects the overload, which lets readCase pass null.
std::optional<ThermalLevel> fromString(std::string_view text, ThermalLevel*) {
    return caseNamed<ThermalLevel>(thermalNames, text);
}
std::string_view toString(ConnectionType value) {
    return connectionNames[std::size_t(value)];
}
std::optional<ConnectionType> fromString(std::string_view text, ConnectionType*) {
    return caseNamed<ConnectionType>(connectionNames, text);
}
std::string_view toString(AudioInputLocation value) {
    return locationNames[std::size_t(value)];
}
std::optional<AudioInputLocation> fromString(std::string_view text, AudioInputLocation*) {
    return caseNamed<AudioInputLocation>(locationNames, text);
}
std::string_view toString(StatusMessage::Kind kind) {
    return statusKindNames[std::size_t(kind)];
}

std::optional<StatusMessage::Kind> fromString(std::string_view text, StatusMessage::Kind*) {
    return caseNamed<StatusMessage::Kind>(statusKindNames, text);
}

} // namespace divezuz::Reverado
