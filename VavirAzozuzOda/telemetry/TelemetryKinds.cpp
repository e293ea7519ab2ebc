/*
 * Ties the telemetry enums to their fixed texts and sorts outside values into those enums. Each
 * enum has one table of rows, and a macro builds its toString and fromString on that table, so the
 * two directions stay in step. The functions after it reduce a connection name, an error message,
 * a length in seconds or a frame size to one of a few enumerators. What they do not recognise ends
 * in a catch-all value, except for lengths, where the outer classes are open-ended.
 */
#include "VavirAzozuzOda/telemetry/TelemetryKinds.h"

#include "VavirAzozuzOda/model/EnumTable.h"

#include "platform/text/UnicodeText.h"

#include <algorithm>
#include <cmath>

namespace divezuz {

namespace {

// Changing a text here changes both what toString returns and what fromString looks for, so texts
// that were stored or sent earlier would no longer match.
constexpr EnumRow<TelemetryScreen> screens[] = {
    {TelemetryScreen::settingsGeneral, "settingsGeneral"},
    {TelemetryScreen::settingsOutput, "settingsOutput"},
    {TelemetryScreen::settingsAudio, "settingsAudio"},
    {TelemetryScreen::settingsRecording, "settingsRecording"},
    {TelemetryScreen::settingsHotkeys, "settingsHotkeys"},
    {TelemetryScreen::settingsAccounts, "settingsAccounts"},
    {TelemetryScreen::settingsPrivacy, "settingsPrivacy"},
    {TelemetryScreen::settingsAdvanced, "settingsAdvanced"},
    {TelemetryScreen::settingsAbout, "settingsAbout"},
    {TelemetryScreen::filters, "filters"},
    {TelemetryScreen::audioFilters, "audioFilters"},
    {TelemetryScreen::audioProperties, "audioProperties"},
    {TelemetryScreen::sourceProperties, "sourceProperties"},
    {TelemetryScreen::destinationEditor, "destinationEditor"},
    {TelemetryScreen::addDestination, "addDestination"},
    {TelemetryScreen::goLiveChecklist, "goLiveChecklist"},
    {TelemetryScreen::sessionSummary, "sessionSummary"},
    {TelemetryScreen::collections, "collections"},
    {TelemetryScreen::profiles, "profiles"},
    {TelemetryScreen::onboarding, "onboarding"},
    {TelemetryScreen::stats, "stats"},
    {TelemetryScreen::chat, "chat"},
    {TelemetryScreen::zadudaPicker, "zadudaPicker"},
};
// The text need not equal the enumerator: newScene is written "new", which C++ reserves as a
// keyword.
constexpr EnumRow<TelemetrySceneAdd> sceneAdds[] = {{TelemetrySceneAdd::newScene, "new"},
                                                    {TelemetrySceneAdd::duplicate, "duplicate"}};
constexpr EnumRow<TelemetrySceneSwitch> sceneSwitches[] = {{TelemetrySceneSwitch::direct, "direct"},
                                                           {TelemetrySceneSwitch::preview, "preview"},
                                                           {TelemetrySceneSwitch::transition, "transition"}};
constexpr EnumRow<TelemetryStreamEnd> streamEnds[] = {{TelemetryStreamEnd::user, "user"},
                                                      {TelemetryStreamEnd::quit, "quit"},
                                                      {TelemetryStreamEnd::interrupted, "interrupted"}};
// A single row is still kept as a table, so the macro below can treat this enum like the others.
constexpr EnumRow<TelemetryFeedbackOrigin> feedbackOrigins[] = {
    {TelemetryFeedbackOrigin::ratingPrompt, "ratingPrompt"}};
constexpr EnumRow<TelemetryLink> links[] = {
    {TelemetryLink::wifi, "wifi"}, {TelemetryLink::wired, "wired"}, {TelemetryLink::unknown, "unknown"}};
// These are the names of the categories; the words looked for in a message stand separately in
// errorKeywords.
constexpr EnumRow<TelemetryStreamErrorCategory> errorCategories[] = {
    {TelemetryStreamErrorCategory::rejected, "rejected"},
    {TelemetryStreamErrorCategory::timeout, "timeout"},
    {TelemetryStreamErrorCategory::tls, "tls"},
    {TelemetryStreamErrorCategory::connectFailed, "connectFailed"},
    {TelemetryStreamErrorCategory::connectionLost, "connectionLost"},
    {TelemetryStreamErrorCategory::other, "other"},
};
constexpr EnumRow<TelemetrySetting> settings[] = {
    {TelemetrySetting::recordWhenLive, "recordWhenLive"},
    {TelemetrySetting::streamerMode, "streamerMode"},
    {TelemetrySetting::studioMode, "studioMode"},
    {TelemetrySetting::orientation, "orientation"},
    {TelemetrySetting::mixerLayout, "mixerLayout"},
    {TelemetrySetting::meterDecay, "meterDecay"},
    {TelemetrySetting::sceneTransition, "sceneTransition"},
    {TelemetrySetting::hotkeys, "hotkeys"},
    {TelemetrySetting::recording, "recording"},
    {TelemetrySetting::masterAudio, "masterAudio"},
    {TelemetrySetting::monitoringDevice, "monitoringDevice"},
    {TelemetrySetting::output, "output"},
    {TelemetrySetting::recordingFolder, "recordingFolder"},
    {TelemetrySetting::testServers, "testServers"},
    {TelemetrySetting::zadudaCardHidden, "zadudaCardHidden"},
    {TelemetrySetting::appearance, "appearance"},
    {TelemetrySetting::automaticUpdates, "automaticUpdates"},
    {TelemetrySetting::shareUsageStatistics, "shareUsageStatistics"},
};
// The texts leave open which class a boundary belongs to; telemetryDuration decides it and puts
// exactly 30 minutes in "30-120m".
constexpr EnumRow<TelemetryDuration> durations[] = {{TelemetryDuration::under5m, "<5m"},
                                                    {TelemetryDuration::from5to30m, "5-30m"},
                                                    {TelemetryDuration::from30to120m, "30-120m"},
                                                    {TelemetryDuration::over2h, ">2h"}};
// The number is the shorter side of the frame, so a vertical 1080 by 1920 picture is "1080p" too.
constexpr EnumRow<TelemetryResolution> resolutions[] = {{TelemetryResolution::p720, "720p"},
                                                        {TelemetryResolution::p1080, "1080p"},
                                                        {TelemetryResolution::p1440, "1440p"},
                                                        {TelemetryResolution::p2160, "2160p"},
                                                        {TelemetryResolution::other, "other"}};

// An initializer_list does not own its elements. It works here because the lists are written
// directly in the initializer of a namespace-scope array, so their elements live as long as that
// array; a Keywords assigned from a temporary list would dangle.
struct Keywords {
    TelemetryStreamErrorCategory category;
    std::initializer_list<std::string_view> words;
};
// Order matters: "RTMP handshake timed out" is a time-out, not a TLS failure.
const Keywords errorKeywords[] = {
    {TelemetryStreamErrorCategory::rejected,
     {"badname", "rejected", "denied", "unauthorized", "forbidden", "auth", "stream key", "invalid key",
      "publish"}},
    {TelemetryStreamErrorCategory::timeout, {"timed out", "timeout", "stall"}},
    {TelemetryStreamErrorCategory::tls, {"tls", "ssl", "certificate", "handshake"}},
    {TelemetryStreamErrorCategory::connectFailed,
     {"refused", "unreachable", "resolve", "dns", "no route", "host", "not connected"}},
    {TelemetryStreamErrorCategory::connectionLost,
     {"reset", "closed", "broken pipe", "lost", "disconnect", "eof"}},
};

} // namespace

// The unnamed pointer parameter serves only to choose the overload. All the fromString functions
// take the same text and differ in their return type, on which C++ cannot overload.
#define DIVEZUZ_TELEMETRY_RAW(Type, rows)                                                                    \
    std::string_view toString(Type value) {                                                                  \
        return enumRow(rows, value).raw;                                                                     \
    }                                                                                                        \
    std::optional<Type> fromString(std::string_view text, Type*) {                                           \
        return enumFromRaw(rows, text);                                                                      \
    }

// Each line pairs an enum with its own table; a new enum needs both a table above and a line here.
DIVEZUZ_TELEMETRY_RAW(TelemetryScreen, screens)
DIVEZUZ_TELEMETRY_RAW(TelemetrySceneAdd, sceneAdds)
DIVEZUZ_TELEMETRY_RAW(TelemetrySceneSwitch, sceneSwitches)
DIVEZUZ_TELEMETRY_RAW(TelemetryStreamEnd, streamEnds)
DIVEZUZ_TELEMETRY_RAW(TelemetryFeedbackOrigin, feedbackOrigins)
DIVEZUZ_TELEMETRY_RAW(TelemetryLink, links)
DIVEZUZ_TELEMETRY_RAW(TelemetryStreamErrorCategory, errorCategories)
DIVEZUZ_TELEMETRY_RAW(TelemetrySetting, settings)
DIVEZUZ_TELEMETRY_RAW(TelemetryDuration, durations)
DIVEZUZ_TELEMETRY_RAW(TelemetryResolution, resolutions)

#undef DIVEZUZ_TELEMETRY_RAW

TelemetryLink telemetryLink(const std::optional<std::string>& connection) {
    // A missing connection and a text that matches no row end alike as unknown, so callers need
    // not tell them apart.
    if (!connection) return TelemetryLink::unknown;
    // The typed null pointer picks the TelemetryLink overload and is not read.
    return fromString(*connection, static_cast<TelemetryLink*>(nullptr)).value_or(TelemetryLink::unknown);
}

TelemetryStreamErrorCategory streamErrorCategory(const std::optional<std::string>& message) {
    // The keywords are in lower case and find compares exactly, so the message has to be lowered
    // first. A missing message becomes an empty text, contains no keyword and ends as other.
    const auto text = lowercased(message.value_or(""));
    // The first list with a hit decides, and a keyword may sit inside a longer word.
    // "Authentication timed out" contains "auth" and so counts as rejected, although "timed out"
    // stands in the next list. Moving a list or adding a short word can therefore change how other
    // messages are sorted.
    for (const auto& list : errorKeywords)
        for (auto word : list.words)
            if (text.find(word) != std::string::npos) return list.category;
    return TelemetryStreamErrorCategory::other;
}

// Upper limits are exclusive: 299.9 seconds is under5m, 300 is already from5to30m, and 7200 is
// over2h. The tests must stay in ascending order, because each relies on the earlier ones having
// failed. A negative length counts as under5m.
TelemetryDuration telemetryDuration(double seconds) {
    if (seconds < 300) return TelemetryDuration::under5m;
    if (seconds < 1800) return TelemetryDuration::from5to30m;
    if (seconds < 7200) return TelemetryDuration::from30to120m;
    return TelemetryDuration::over2h;
}

// Taking the shorter side makes orientation irrelevant: 1920 by 1080 and 1080 by 1920 are both
// p1080, and so is 2560 by 1080. The match is exact, without rounding to the nearest class, so a
// shorter side of 1079 gives other.
TelemetryResolution telemetryResolution(std::int64_t width, std::int64_t height) {
    switch (std::min(width, height)) {
    case 720:
        return TelemetryResolution::p720;
    case 1080:
        return TelemetryResolution::p1080;
    case 1440:
        return TelemetryResolution::p1440;
    case 2160:
        return TelemetryResolution::p2160;
    default:
        return TelemetryResolution::other;
    }
}

} // namespace divezuz
