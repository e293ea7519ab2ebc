/*
 * Models an event as one value out of a closed set of small structs, held in a variant. A caller
 * builds one of the structs, which converts to a TelemetryEvent, and the event derives its name
 * and parameters from it on request. The order of the alternatives in Payload carries meaning:
 * name() indexes its table by it, and operator< sorts by it before looking at fields. A new struct
 * therefore needs a place in that list, a name at the same position and comparison operators of
 * its own.
 */
#pragma once
/// Every event the usage statistics can report, each with its fixed name and the parameters it builds
/// from tokens, clamped numbers and buckets only.

#include "VavirAzozuzOda/telemetry/TelemetryKinds.h"
#include "VavirAzozuzOda/telemetry/TelemetrySettingValue.h"

#include "VavirAzozuzOda/destinations/Platform.h"
#include "VavirAzozuzOda/hotkeys/HotkeyAction.h"
#include "VavirAzozuzOda/model/AudioFilterKind.h"
#include "VavirAzozuzOda/model/CanvasID.h"
#include "VavirAzozuzOda/model/FilterKind.h"
#include "VavirAzozuzOda/model/SourceKind.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace divezuz {

/// A number or a token: the only two things a parameter can hold.
using TelemetryValue = std::variant<std::int64_t, TelemetryToken>;

// Equality and order go by the exact fields, not by what is reported. RecordingStopped with 60 and
// with 61 seconds are different events, though both are reported as under 5 minutes.
class TelemetryEvent {
public:
    // As in the structs below, the defaulted operator<=> also supplies == and <, which the variant
    // needs for its own comparisons.
    struct ScreenView {
        TelemetryScreen screen;
        friend auto operator<=>(const ScreenView&, const ScreenView&) = default;
    };
    struct SceneAdded {
        TelemetrySceneAdd method;
        friend auto operator<=>(const SceneAdded&, const SceneAdded&) = default;
    };
    struct SceneSwitched {
        TelemetrySceneSwitch mode;
        friend auto operator<=>(const SceneSwitched&, const SceneSwitched&) = default;
    };
    // With no fields, any two are equal and the parameter map is empty; the same holds for the
    // other empty structs.
    struct SceneRemoved {
        friend auto operator<=>(const SceneRemoved&, const SceneRemoved&) = default;
    };
    struct SourceAdded {
        SourceKind kind;
        friend auto operator<=>(const SourceAdded&, const SourceAdded&) = default;
    };
    struct DestinationAdded {
        Platform platform;
        friend auto operator<=>(const DestinationAdded&, const DestinationAdded&) = default;
    };
    struct DestinationRemoved {
        Platform platform;
        friend auto operator<=>(const DestinationRemoved&, const DestinationRemoved&) = default;
    };
    struct DestinationToggled {
        Platform platform;
        bool enabled = false;
        friend auto operator<=>(const DestinationToggled&, const DestinationToggled&) = default;
    };
    // Holds the exact list and size, which parameters() reduces. The order of platforms counts
    // when two events are compared, but not in the reported token, which is sorted.
    struct GoLiveStarted {
        std::vector<Platform> platforms;
        CanvasID orientation = CanvasID::landscape;
        // Only the shorter of the two sides decides the reported class, so swapping width and
        // height changes nothing there.
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::int64_t fps = 0;
        bool recording = false;
        friend auto operator<=>(const GoLiveStarted&, const GoLiveStarted&) = default;
    };
    // seconds keeps the exact length and the counts are unchecked here; parameters() picks the
    // duration class and applies the limits.
    struct GoLiveEnded {
        double seconds = 0;
        TelemetryStreamEnd reason = TelemetryStreamEnd::user;
        std::int64_t platformCount = 0;
        std::int64_t failedCount = 0;
        friend auto operator<=>(const GoLiveEnded&, const GoLiveEnded&) = default;
    };
    // There is no field for the error message: streamErrorCategory() reduces such a text to a
    // category. An empty platform is reported as "other".
    struct StreamError {
        std::optional<Platform> platform;
        TelemetryStreamErrorCategory category = TelemetryStreamErrorCategory::other;
        friend auto operator<=>(const StreamError&, const StreamError&) = default;
    };
    struct StreamReconnect {
        std::optional<Platform> platform;
        friend auto operator<=>(const StreamReconnect&, const StreamReconnect&) = default;
    };
    struct RecordingStarted {
        bool withStream = false;
        friend auto operator<=>(const RecordingStarted&, const RecordingStarted&) = default;
    };
    struct RecordingStopped {
        double seconds = 0;
        friend auto operator<=>(const RecordingStopped&, const RecordingStopped&) = default;
    };
    struct ReplaySaved {
        friend auto operator<=>(const ReplaySaved&, const ReplaySaved&) = default;
    };
    struct VideoFilterAdded {
        FilterKind kind;
        friend auto operator<=>(const VideoFilterAdded&, const VideoFilterAdded&) = default;
    };
    struct AudioFilterAdded {
        AudioFilterKind kind;
        friend auto operator<=>(const AudioFilterAdded&, const AudioFilterAdded&) = default;
    };
    struct HotkeyUsed {
        HotkeyKind action;
        friend auto operator<=>(const HotkeyUsed&, const HotkeyUsed&) = default;
    };
    // The default is the value telemetryLink() also gives for a missing or unrecognised
    // connection.
    struct ZadudaConnected {
        TelemetryLink link = TelemetryLink::unknown;
        friend auto operator<=>(const ZadudaConnected&, const ZadudaConnected&) = default;
    };
    struct UpdateRequiredShown {
        friend auto operator<=>(const UpdateRequiredShown&, const UpdateRequiredShown&) = default;
    };
    struct UpdateNowTapped {
        friend auto operator<=>(const UpdateNowTapped&, const UpdateNowTapped&) = default;
    };
    struct FeedbackOpened {
        TelemetryFeedbackOrigin origin = TelemetryFeedbackOrigin::ratingPrompt;
        friend auto operator<=>(const FeedbackOpened&, const FeedbackOpened&) = default;
    };
    struct RatingPromptShown {
        friend auto operator<=>(const RatingPromptShown&, const RatingPromptShown&) = default;
    };
    // Any integer fits here; the limit of 0 to 5 is applied in parameters().
    struct RatingSubmitted {
        std::int64_t stars = 0;
        friend auto operator<=>(const RatingSubmitted&, const RatingSubmitted&) = default;
    };
    struct SettingChanged {
        TelemetrySetting setting;
        // Empty when only the fact of the change is to be reported.
        std::optional<TelemetrySettingValue> value;
        friend auto operator<=>(const SettingChanged&, const SettingChanged&) = default;
    };

    using Payload =
        std::variant<ScreenView, SceneAdded, SceneSwitched, SceneRemoved, SourceAdded, DestinationAdded,
                     DestinationRemoved, DestinationToggled, GoLiveStarted, GoLiveEnded, StreamError,
                     StreamReconnect, RecordingStarted, RecordingStopped, ReplaySaved, VideoFilterAdded,
                     AudioFilterAdded, HotkeyUsed, ZadudaConnected, UpdateRequiredShown, UpdateNowTapped,
                     FeedbackOpened, RatingPromptShown, RatingSubmitted, SettingChanged>;

    // Not explicit, so a payload struct converts to an event by itself; the constraint admits only
    // types that Payload can be built from. Taking the payload by value and moving it saves a
    // second copy of the vector in GoLiveStarted.
    template <class T>
    requires std::is_constructible_v<Payload, T> TelemetryEvent(T payload) : payload_(std::move(payload)) {}

    // The reference points into this event and must not outlive it.
    const Payload& payload() const { return payload_; }
    /// The snake-case event name ("screen_view", … "settings_changed").
    std::string_view name() const;
    /// Built afresh on every call; empty for the events without parameters.
    std::map<std::string, TelemetryValue> parameters() const;

    /// Examples covering every event and every value of the small sets they carry; nothing sends them.
    static std::vector<TelemetryEvent> samples();

    // Events are equal when they hold the same alternative with equal fields.
    friend bool operator==(const TelemetryEvent&, const TelemetryEvent&) = default;
    /// Any strict order, so events can key a map (the throttle's).
    friend bool operator<(const TelemetryEvent& a, const TelemetryEvent& b) {
        // std::variant compares the alternative's index first, so a ScreenView sorts before a
        // SceneAdded; fields decide only between events of one type.
        return a.payload_ < b.payload_;
    }

private:
    Payload payload_;
};

} // namespace divezuz
