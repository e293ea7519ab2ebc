/*
 * Turns an event's payload into what is reported: a fixed name and a map of coarse parameters.
 * name() goes by the payload's position in the variant, while parameters() goes by its type, so a
 * new event with fields has to be added in both places. Exact values are reduced on the way:
 * durations and frame sizes become classes, counts are clamped, and a list of platforms is joined
 * into one token. samples() builds example events from the same structs.
 */
#include "VavirAzozuzOda/telemetry/TelemetryEvent.h"

#include <algorithm>
#include <set>

namespace divezuz {

namespace {

// Gathers the call operators of several lambdas in one object, so that std::visit can pick one by
// payload type.
template <class... F> struct Overloaded : F... { using F::operator()...; };
// Lets the compiler deduce F from the lambdas, whose types cannot be written out.
template <class... F> Overloaded(F...) -> Overloaded<F...>;

TelemetryToken booleanToken(bool value) {
    return TelemetryToken::sanitizing(value ? "true" : "false");
}

// Makes all three arguments std::int64_t; std::clamp itself would not accept a 64-bit value with
// plain int limits. With limits 0 and 240, 300 becomes 240 and -1 becomes 0.
std::int64_t clamped(std::int64_t value, std::int64_t low, std::int64_t high) {
    return std::clamp(value, low, high);
}

// An absent platform is reported as "other", so the parameter is present either way.
TelemetryToken platformToken(const std::optional<Platform>& platform) {
    return platform ? telemetryToken(*platform) : TelemetryToken{"other"};
}

/// The distinct platform tokens, sorted and joined with ","; "none" for none, "other" past the token rule.
TelemetryToken platformList(const std::vector<Platform>& platforms) {
    // The set both sorts and removes duplicates, so the tokens b, a, b are joined as "a,b"
    // whatever order the platforms came in.
    std::set<std::string> tokens;
    for (auto p : platforms)
        tokens.insert(telemetryToken(p).value);
    std::string joined;
    for (const auto& t : tokens)
        joined += (joined.empty() ? "" : ",") + t;
    if (joined.empty()) joined = "none";
    // A joined list that breaks the token rule is replaced as a whole, not shortened.
    return TelemetryToken::isValid(joined) ? TelemetryToken{joined} : TelemetryToken{"other"};
}

} // namespace

// The table must follow the order of Payload's alternatives: SceneRemoved has index 3 and so reads
// "scene_removed".
std::string_view TelemetryEvent::name() const {
    static constexpr std::string_view names[] = {
        "screen_view",        "scene_added",       "scene_switched",      "scene_removed",
        "source_added",       "destination_added", "destination_removed", "destination_toggled",
        "go_live_started",    "go_live_ended",     "stream_error",        "stream_reconnect",
        "recording_started",  "recording_stopped", "replay_saved",        "video_filter_added",
        "audio_filter_added", "hotkey_used",       "zaduda_connected",    "update_required_shown",
        "update_now_tapped",  "feedback_opened",   "rating_prompt_shown", "rating_submitted",
        "settings_changed",
    };
    // Catches a missing or extra name, but not two names in the wrong order.
    static_assert(std::size(names) == std::variant_size_v<Payload>);
    return names[payload_.index()];
}

// Each typed lambda handles one payload type, and the generic one at the end takes the rest, which
// are the five events without fields. A new event with fields compiles without a lambda of its
// own, but then reports no parameters.
std::map<std::string, TelemetryValue> TelemetryEvent::parameters() const {
    using Map = std::map<std::string, TelemetryValue>;
    return std::visit(
        Overloaded{
            [](const ScreenView& e) -> Map {
                // This build's own screen class; names the program, not the machine.
                return {{"screen_name", telemetryToken(e.screen)},
                        {"screen_class", TelemetryToken::sanitizing("divezuz_linux")}};
            },
            [](const SceneAdded& e) -> Map {
                return {{"method", telemetryToken(e.method)}};
            },
            [](const SceneSwitched& e) -> Map {
                return {{"mode", telemetryToken(e.mode)}};
            },
            [](const SourceAdded& e) -> Map {
                return {{"kind", telemetryToken(e.kind)}};
            },
            [](const DestinationAdded& e) -> Map {
                return {{"platform", telemetryToken(e.platform)}};
            },
            [](const DestinationRemoved& e) -> Map {
                return {{"platform", telemetryToken(e.platform)}};
            },
            [](const DestinationToggled& e) -> Map {
                return {{"platform", telemetryToken(e.platform)}, {"enabled", booleanToken(e.enabled)}};
            },
            [](const GoLiveStarted& e) -> Map {
                // platform_count is the length of the list as given, while platforms names each
                // distinct token once. Width and height are reported only as a resolution class,
                // so 1080 by 1920 goes out as p1080.
                return {
                    {"platform_count", clamped(static_cast<std::int64_t>(e.platforms.size()), 0, 50)},
                    {"platforms", platformList(e.platforms)},
                    {"orientation", TelemetrySettingValue::orientation(e.orientation).token},
                    {"resolution", telemetryToken(telemetryResolution(e.width, e.height))},
                    {"fps", clamped(e.fps, 0, 240)},
                    {"recording", booleanToken(e.recording)},
                };
            },
            [](const GoLiveEnded& e) -> Map {
                // The length is reported as a class, so 3600 seconds becomes from30to120m. Both
                // counts are held within 0 to 50.
                return {{"duration_bucket", telemetryToken(telemetryDuration(e.seconds))},
                        {"reason", telemetryToken(e.reason)},
                        {"platform_count", clamped(e.platformCount, 0, 50)},
                        {"failed_count", clamped(e.failedCount, 0, 50)}};
            },
            [](const StreamError& e) -> Map {
                return {{"platform", platformToken(e.platform)}, {"category", telemetryToken(e.category)}};
            },
            [](const StreamReconnect& e) -> Map {
                return {{"platform", platformToken(e.platform)}};
            },
            [](const RecordingStarted& e) -> Map {
                return {{"with_stream", booleanToken(e.withStream)}};
            },
            [](const RecordingStopped& e) -> Map {
                return {{"duration_bucket", telemetryToken(telemetryDuration(e.seconds))}};
            },
            [](const VideoFilterAdded& e) -> Map {
                return {{"kind", telemetryToken(e.kind)}};
            },
            [](const AudioFilterAdded& e) -> Map {
                return {{"kind", telemetryToken(e.kind)}};
            },
            [](const HotkeyUsed& e) -> Map {
                return {{"action", telemetryToken(e.action)}};
            },
            [](const ZadudaConnected& e) -> Map {
                return {{"link", telemetryToken(e.link)}};
            },
            [](const FeedbackOpened& e) -> Map {
                return {{"origin", telemetryToken(e.origin)}};
            },
            [](const RatingSubmitted& e) -> Map {
                // The rating goes out as a number, with anything outside 0 to 5 pulled to the
                // nearer end.
                return {{"stars", clamped(e.stars, 0, 5)}};
            },
            [](const SettingChanged& e) -> Map {
                // Without a value the key is left out rather than sent empty, so the map then
                // tells just which setting changed.
                Map out{{"setting", telemetryToken(e.setting)}};
                if (e.value) out.emplace("value", e.value->token);
                return out;
            },
            [](const auto&) -> Map { return {}; },
        },
        payload_);
}

// The loops cover whatever the all... lists hold. The events written out by hand need a new line
// for each new case, and nothing here checks that a new event type was added.
std::vector<TelemetryEvent> TelemetryEvent::samples() {
    std::vector<TelemetryEvent> out;
    for (auto s : allTelemetryScreens)
        out.emplace_back(ScreenView{s});
    for (auto m : allTelemetrySceneAdds)
        out.emplace_back(SceneAdded{m});
    for (auto m : allTelemetrySceneSwitches)
        out.emplace_back(SceneSwitched{m});
    out.emplace_back(SceneRemoved{});
    for (auto k : allSourceKinds)
        out.emplace_back(SourceAdded{k});
    for (auto p : allPlatforms) {
        out.emplace_back(DestinationAdded{p});
        out.emplace_back(DestinationRemoved{p});
        out.emplace_back(DestinationToggled{p, true});
        out.emplace_back(DestinationToggled{p, false});
    }
    // The three starts differ in orientation, size and recording. The last has no platform, which
    // makes platformList return "none".
    out.emplace_back(
        GoLiveStarted{{Platform::twitch, Platform::youtube}, CanvasID::landscape, 1920, 1080, 60, true});
    out.emplace_back(GoLiveStarted{{Platform::tiktok}, CanvasID::vertical, 1080, 1920, 30, false});
    out.emplace_back(GoLiveStarted{{}, CanvasID::landscape, 1280, 720, 30, false});
    for (auto reason : allTelemetryStreamEnds)
        out.emplace_back(GoLiveEnded{3600, reason, 2, 0});
    // Adds what the loop above lacks: a length in the shortest class and a failed count other than
    // 0.
    out.emplace_back(GoLiveEnded{120, TelemetryStreamEnd::interrupted, 3, 1});
    for (auto category : allTelemetryStreamErrorCategories) {
        out.emplace_back(StreamError{Platform::twitch, category});
        // The empty platform takes the "other" branch of platformToken.
        out.emplace_back(StreamError{std::nullopt, category});
    }
    out.emplace_back(StreamReconnect{Platform::youtube});
    out.emplace_back(StreamReconnect{std::nullopt});
    out.emplace_back(RecordingStarted{true});
    out.emplace_back(RecordingStarted{false});
    // One length for each duration class: 60 is under 5 minutes, 600 falls in 5 to 30, 3600 in 30
    // to 120, and 10800 is over 2 hours.
    for (double seconds : {60.0, 600.0, 3600.0, 10800.0})
        out.emplace_back(RecordingStopped{seconds});
    out.emplace_back(ReplaySaved{});
    for (auto k : allFilterKinds)
        out.emplace_back(VideoFilterAdded{k});
    for (auto k : allAudioFilterKinds)
        out.emplace_back(AudioFilterAdded{k});
    for (auto k : allHotkeyKinds)
        out.emplace_back(HotkeyUsed{k});
    for (auto l : allTelemetryLinks)
        out.emplace_back(ZadudaConnected{l});
    out.emplace_back(UpdateRequiredShown{});
    out.emplace_back(UpdateNowTapped{});
    out.emplace_back(FeedbackOpened{TelemetryFeedbackOrigin::ratingPrompt});
    out.emplace_back(RatingPromptShown{});
    for (std::int64_t stars = 1; stars <= 5; ++stars)
        out.emplace_back(RatingSubmitted{stars});
    // First the settings without a value, then six events with one, so both forms of the parameter
    // map occur.
    for (auto s : allTelemetrySettings)
        out.emplace_back(SettingChanged{s, std::nullopt});
    out.emplace_back(SettingChanged{TelemetrySetting::recordWhenLive, TelemetrySettingValue::boolean(true)});
    out.emplace_back(SettingChanged{TelemetrySetting::orientation,
                                    TelemetrySettingValue::orientation(CanvasID::vertical)});
    out.emplace_back(
        SettingChanged{TelemetrySetting::mixerLayout, TelemetrySettingValue::mixerLayout("horizontal")});
    out.emplace_back(SettingChanged{TelemetrySetting::meterDecay, TelemetrySettingValue::meterDecay("slow")});
    out.emplace_back(SettingChanged{TelemetrySetting::appearance, TelemetrySettingValue::appearance("dark")});
    out.emplace_back(
        SettingChanged{TelemetrySetting::automaticUpdates, TelemetrySettingValue::boolean(false)});
    return out;
}

} // namespace divezuz
