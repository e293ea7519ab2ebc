/*
 * Reduces what the program observes to one of a fixed set of enum cases. The functions at the end
 * classify free input (a connection text, an error message, a length in seconds, a frame size),
 * toString gives the raw text of a case, and telemetryToken turns that text into the token.
 * fromString reverses toString, so it expects raw text and not a token. The arrays list the cases
 * in declaration order for code that walks a set. Nothing here holds state, but a new case has to
 * reach its enum, its array and both text functions together.
 */
#pragma once
/// The small closed sets the usage statistics speak in: screens, scene changes, stream ends, links,
/// error categories, settings, duration and resolution buckets. Each travels as the token of its raw
/// text.

#include "VavirAzozuzOda/telemetry/TelemetryToken.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace divezuz {

// The raw text is the case name, and the token is its snake-cased form: settingsGeneral becomes
// "settings_general". Renaming a case therefore changes what is reported for that screen.
enum class TelemetryScreen {
    settingsGeneral,
    settingsOutput,
    settingsAudio,
    settingsRecording,
    settingsHotkeys,
    settingsAccounts,
    settingsPrivacy,
    settingsAdvanced,
    settingsAbout,
    filters,
    audioFilters,
    audioProperties,
    sourceProperties,
    destinationEditor,
    addDestination,
    goLiveChecklist,
    sessionSummary,
    collections,
    profiles,
    onboarding,
    stats,
    chat,
    zadudaPicker,
};
enum class TelemetrySceneAdd { newScene, duplicate };
enum class TelemetrySceneSwitch { direct, preview, transition };
enum class TelemetryStreamEnd { user, quit, interrupted };
// A set with a single case and no array listing it; a second origin also needs its raw text in
// toString and fromString.
enum class TelemetryFeedbackOrigin { ratingPrompt };
// unknown is both a raw value of its own and the fallback, so a missing connection and an
// unrecognised one end up in the same case.
enum class TelemetryLink { wifi, wired, unknown };
// other covers a missing message as well as an unmatched one; the report cannot tell the two
// apart.
enum class TelemetryStreamErrorCategory { rejected, timeout, tls, connectFailed, connectionLost, other };
enum class TelemetrySetting {
    recordWhenLive,
    streamerMode,
    studioMode,
    orientation,
    mixerLayout,
    meterDecay,
    sceneTransition,
    hotkeys,
    recording,
    masterAudio,
    monitoringDevice,
    output,
    recordingFolder,
    testServers,
    zadudaCardHidden,
    appearance,
    automaticUpdates,
    shareUsageStatistics,
};
// Lower bounds are inclusive: 299.9 s is under5m, exactly 300 s is from5to30m, 1,800 s is
// from30to120m and 7,200 s is already over2h.
enum class TelemetryDuration { under5m, from5to30m, from30to120m, over2h };
// Orientation does not matter: 1920×1080 and 1080×1920 are both p1080. There is no rounding to a
// near size, so 1280×800 is other.
enum class TelemetryResolution { p720, p1080, p1440, p2160, other };

// The size is written out by hand. Too many entries fail to compile, but a size larger than the
// list compiles and fills the rest with value zero, which would repeat settingsGeneral. Raise the
// number and add the entry together; the same holds for the arrays below.
inline constexpr std::array<TelemetryScreen, 23> allTelemetryScreens = {
    TelemetryScreen::settingsGeneral,
    TelemetryScreen::settingsOutput,
    TelemetryScreen::settingsAudio,
    TelemetryScreen::settingsRecording,
    TelemetryScreen::settingsHotkeys,
    TelemetryScreen::settingsAccounts,
    TelemetryScreen::settingsPrivacy,
    TelemetryScreen::settingsAdvanced,
    TelemetryScreen::settingsAbout,
    TelemetryScreen::filters,
    TelemetryScreen::audioFilters,
    TelemetryScreen::audioProperties,
    TelemetryScreen::sourceProperties,
    TelemetryScreen::destinationEditor,
    TelemetryScreen::addDestination,
    TelemetryScreen::goLiveChecklist,
    TelemetryScreen::sessionSummary,
    TelemetryScreen::collections,
    TelemetryScreen::profiles,
    TelemetryScreen::onboarding,
    TelemetryScreen::stats,
    TelemetryScreen::chat,
    TelemetryScreen::zadudaPicker,
};
inline constexpr std::array<TelemetrySceneAdd, 2> allTelemetrySceneAdds = {TelemetrySceneAdd::newScene,
                                                                           TelemetrySceneAdd::duplicate};
inline constexpr std::array<TelemetrySceneSwitch, 3> allTelemetrySceneSwitches = {
    TelemetrySceneSwitch::direct, TelemetrySceneSwitch::preview, TelemetrySceneSwitch::transition};
inline constexpr std::array<TelemetryStreamEnd, 3> allTelemetryStreamEnds = {
    TelemetryStreamEnd::user, TelemetryStreamEnd::quit, TelemetryStreamEnd::interrupted};
inline constexpr std::array<TelemetryLink, 3> allTelemetryLinks = {TelemetryLink::wifi, TelemetryLink::wired,
                                                                   TelemetryLink::unknown};
inline constexpr std::array<TelemetryStreamErrorCategory, 6> allTelemetryStreamErrorCategories = {
    TelemetryStreamErrorCategory::rejected,
    TelemetryStreamErrorCategory::timeout,
    TelemetryStreamErrorCategory::tls,
    TelemetryStreamErrorCategory::connectFailed,
    TelemetryStreamErrorCategory::connectionLost,
    TelemetryStreamErrorCategory::other,
};
/// Down the left column of the reporting table, then down the right.
inline constexpr std::array<TelemetrySetting, 18> allTelemetrySettings = {
    TelemetrySetting::recordWhenLive,   TelemetrySetting::streamerMode,
    TelemetrySetting::studioMode,       TelemetrySetting::orientation,
    TelemetrySetting::mixerLayout,      TelemetrySetting::meterDecay,
    TelemetrySetting::sceneTransition,  TelemetrySetting::hotkeys,
    TelemetrySetting::recording,        TelemetrySetting::masterAudio,
    TelemetrySetting::monitoringDevice, TelemetrySetting::output,
    TelemetrySetting::recordingFolder,  TelemetrySetting::testServers,
    TelemetrySetting::zadudaCardHidden, TelemetrySetting::appearance,
    TelemetrySetting::automaticUpdates, TelemetrySetting::shareUsageStatistics,
};
inline constexpr std::array<TelemetryDuration, 4> allTelemetryDurations = {
    TelemetryDuration::under5m, TelemetryDuration::from5to30m, TelemetryDuration::from30to120m,
    TelemetryDuration::over2h};
inline constexpr std::array<TelemetryResolution, 5> allTelemetryResolutions = {
    TelemetryResolution::p720, TelemetryResolution::p1080, TelemetryResolution::p1440,
    TelemetryResolution::p2160, TelemetryResolution::other};

// Raw texts (case names, except the buckets: "<5m", "720p"…), exact and case-sensitive both ways.
std::string_view toString(TelemetryScreen value);
std::string_view toString(TelemetrySceneAdd value);
std::string_view toString(TelemetrySceneSwitch value);
std::string_view toString(TelemetryStreamEnd value);
std::string_view toString(TelemetryFeedbackOrigin value);
std::string_view toString(TelemetryLink value);
std::string_view toString(TelemetryStreamErrorCategory value);
std::string_view toString(TelemetrySetting value);
std::string_view toString(TelemetryDuration value);
std::string_view toString(TelemetryResolution value);
// The pointer's type picks the overload, since C++ cannot overload on the return type alone.
// Callers pass a typed pointer such as static_cast<TelemetryLink*>(nullptr); a bare nullptr would
// be ambiguous among these overloads.
std::optional<TelemetryScreen> fromString(std::string_view text, TelemetryScreen*);
std::optional<TelemetrySceneAdd> fromString(std::string_view text, TelemetrySceneAdd*);
std::optional<TelemetrySceneSwitch> fromString(std::string_view text, TelemetrySceneSwitch*);
std::optional<TelemetryStreamEnd> fromString(std::string_view text, TelemetryStreamEnd*);
std::optional<TelemetryFeedbackOrigin> fromString(std::string_view text, TelemetryFeedbackOrigin*);
std::optional<TelemetryLink> fromString(std::string_view text, TelemetryLink*);
std::optional<TelemetryStreamErrorCategory> fromString(std::string_view text, TelemetryStreamErrorCategory*);
std::optional<TelemetrySetting> fromString(std::string_view text, TelemetrySetting*);
std::optional<TelemetryDuration> fromString(std::string_view text, TelemetryDuration*);
std::optional<TelemetryResolution> fromString(std::string_view text, TelemetryResolution*);

/// The token of any raw-valued kind (these and the core's platforms, sources, filters, hotkeys): its raw
/// text sanitized.
template <class E> TelemetryToken telemetryToken(E value) {
    // The unqualified call also finds a toString declared in the enum's own namespace. A raw text
    // with a character outside the token set, such as a space, silently becomes "other"; "<5m"
    // passes unchanged. The token owns its string, so it does not depend on the storage behind the
    // view.
    return TelemetryToken::sanitizing(toString(value));
}

/// A raw value gives its link; anything else, or nothing, is unknown.
TelemetryLink telemetryLink(const std::optional<std::string>& connection);
/// The first keyword list the lower-cased message contains decides; none matching, or no message, is other.
TelemetryStreamErrorCategory streamErrorCategory(const std::optional<std::string>& message);
/// Under 300 s, under 1,800 s, under 7,200 s, else over two hours.
TelemetryDuration telemetryDuration(double seconds);
/// By the shorter side: exactly 720, 1080, 1440 or 2160, else other.
TelemetryResolution telemetryResolution(std::int64_t width, std::int64_t height);

} // namespace divezuz
