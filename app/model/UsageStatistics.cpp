/*
 * Gates usage events on the user's opt-in and passes them to the telemetry backend. The stored
 * choice goes through apply(), which works out the policy and sets up the backend; log() then
 * drops whatever arrives while sending() is false. The reporting methods build an event and hand
 * it to log(), the hotkey one through a throttle first. Setting changes take a longer path:
 * settingsChanged() compares two records, settingChanged() collects the differences, and a delayed
 * flush on the main queue logs them. No event gets out before apply() has started the backend.
 */
#include "app/model/UsageStatistics.h"

#include "app/model/Settings.h"

#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <tuple>

namespace divezuz {

namespace {

// Splits each value by its kind: a token goes out as its text, anything else as a 64-bit integer.
// std::get throws on any other alternative, so a new kind of TelemetryValue needs its own branch
// here.
TelemetryBackend::Parameters converted(const std::map<std::string, TelemetryValue>& parameters) {
    TelemetryBackend::Parameters out;
    for (const auto& [name, value] : parameters) {
        if (const auto* token = std::get_if<TelemetryToken>(&value))
            out.emplace(name, token->value);
        else
            out.emplace(name, std::get<std::int64_t>(value));
    }
    return out;
}

TelemetryStreamEnd streamEnd(Telemetry::StreamEnd reason) {
    switch (reason) {
    case Telemetry::StreamEnd::user:
        return TelemetryStreamEnd::user;
    case Telemetry::StreamEnd::quit:
        return TelemetryStreamEnd::quit;
    case Telemetry::StreamEnd::interrupted:
        return TelemetryStreamEnd::interrupted;
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new reason is left out.
    return TelemetryStreamEnd::interrupted;
}

} // namespace

// The constructor is private, which rules out std::make_shared. A shared owner is required,
// because settingChanged() posts its flush with weak_from_this(), which would be empty without
// one.
std::shared_ptr<UsageStatistics> UsageStatistics::make(MainQueue& queue,
                                                       std::shared_ptr<UserDefaults> defaults,
                                                       std::shared_ptr<TelemetryBackend> backend,
                                                       Options options) {
    return std::shared_ptr<UsageStatistics>(
        new UsageStatistics(queue, std::move(defaults), std::move(backend), options));
}

UsageStatistics::UsageStatistics(MainQueue& queue, std::shared_ptr<UserDefaults> defaults,
                                 std::shared_ptr<TelemetryBackend> backend, Options options)
    : queue_(queue), defaults_(std::move(defaults)), backend_(std::move(backend)), options_(options) {
    // Statistics are opt-in: nothing stored, or anything but a Boolean, means not allowed.
    userAllows_ = defaults_->boolean(allowKey).value_or(false);
    // A provisional policy until apply() decides with the build options as well. Nothing can be
    // sent on the strength of it, since started_ is still false.
    policy_ = {userAllows_, userAllows_};
}

void UsageStatistics::start() {
    if (apply() && onChange_) onChange_();
}

// Takes a snapshot first and compares at the end, so the result covers both the policy and the
// one-time start. The backend gets consent and collection on every call once it is started, even
// when neither changed, which is also how a withdrawn opt-in reaches it.
bool UsageStatistics::apply() {
    const auto before = std::tuple(policy_, started_);
    policy_ = TelemetryPolicy::decide(options_.developmentBuild, options_.debugFlag, userAllows_);
    if (policy_.startAnalytics && !started_) {
        backend_->start(options_.debugFlag);
        started_ = true;
    }
    if (started_) {
        backend_->setConsent(policy_.analyticsStorageGranted());
        backend_->setCollectionEnabled(policy_.collect);
    }
    return before != std::tuple(policy_, started_);
}

void UsageStatistics::log(const TelemetryEvent& event) {
    if (!sending()) return;
    backend_->log(std::string(event.name()), converted(event.parameters()));
}

// The window runs from the last event let through, as a held repeat returns before the time is
// stored. With an interval of 60, events at 0, 30 and 61 seconds give pass, hold, pass. An
// interval of 0 skips the map and leaves no entry.
void UsageStatistics::logThrottled(const TelemetryEvent& event, double interval, Date now) {
    if (interval > 0) {
        auto it = lastLogged_.find(event);
        if (it != lastLogged_.end() && now.timeIntervalSince(it->second) < interval) return;
        lastLogged_[event] = now;
    }
    log(event);
}

// The observer is told whatever apply() returns, because the choice itself has changed. Logging
// comes after apply(), since sending() would still be false before it; switching off therefore
// sends no event.
void UsageStatistics::setUserAllows(bool allows) {
    if (allows == userAllows_) return;
    userAllows_ = allows;
    (void)defaults_->setBool(allowKey, allows);
    apply();
    if (onChange_) onChange_();
    if (allows)
        log(TelemetryEvent::SettingChanged{TelemetrySetting::shareUsageStatistics,
                                           TelemetrySettingValue::boolean(true)});
}

void UsageStatistics::settingChanged(TelemetrySetting setting, std::optional<TelemetrySettingValue> value) {
    if (!sending()) return;
    pendingSettings_[setting] = std::move(value);
    settingsFlush_.cancel();
    // The weak pointer keeps a waiting flush from prolonging the object's life; if the object is
    // gone by then, the flush does nothing.
    settingsFlush_ = queue_.postAfter(options_.settingsQuietPeriod, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->flushPendingSettings();
    });
}

void UsageStatistics::flushPendingSettings() {
    // Emptying the map before logging means a change recorded meanwhile starts a new batch instead
    // of altering the one being walked.
    auto pending = std::exchange(pendingSettings_, {});
    std::vector<SettingChange> entries(pending.begin(), pending.end());
    // Sorts by name, so the order sent does not depend on the order of the enumerators.
    std::ranges::sort(entries,
                      [](const auto& a, const auto& b) { return toString(a.first) < toString(b.first); });
    for (auto& [setting, value] : entries)
        if (sending()) log(TelemetryEvent::SettingChanged{setting, std::move(value)});
}

// Settings with a value to report carry the new one; the rest, such as hotkeys or the recording
// folder, carry nullopt and tell only that they changed.
std::vector<UsageStatistics::SettingChange> UsageStatistics::settingChanges(const Settings& from,
                                                                            const Settings& to) {
    std::vector<SettingChange> out;
    const auto changed = [&](bool differs, TelemetrySetting setting,
                             std::optional<TelemetrySettingValue> value) {
        if (differs) out.emplace_back(setting, std::move(value));
    };
    using V = TelemetrySettingValue;
    changed(from.recordingEnabled != to.recordingEnabled, TelemetrySetting::recordWhenLive,
            V::boolean(to.recordingEnabled));
    changed(from.streamerMode != to.streamerMode, TelemetrySetting::streamerMode,
            V::boolean(to.streamerMode));
    changed(from.studioMode != to.studioMode, TelemetrySetting::studioMode, V::boolean(to.studioMode));
    changed(from.orientation != to.orientation, TelemetrySetting::orientation,
            V::orientation(to.orientation));
    changed(from.mixerLayout != to.mixerLayout, TelemetrySetting::mixerLayout,
            V::mixerLayout(to.mixerLayout));
    changed(from.meterDecay != to.meterDecay, TelemetrySetting::meterDecay, V::meterDecay(to.meterDecay));
    changed(from.rehearsalEnabled != to.rehearsalEnabled, TelemetrySetting::testServers,
            V::boolean(to.rehearsalEnabled));
    changed(from.zadudaPromoHidden != to.zadudaPromoHidden, TelemetrySetting::zadudaCardHidden,
            V::boolean(to.zadudaPromoHidden));
    changed(from.transitionMs != to.transitionMs, TelemetrySetting::sceneTransition, std::nullopt);
    changed(from.hotkeys != to.hotkeys, TelemetrySetting::hotkeys, std::nullopt);
    changed(from.recording != to.recording, TelemetrySetting::recording, std::nullopt);
    changed(from.master != to.master, TelemetrySetting::masterAudio, std::nullopt);
    changed(from.monitoringDeviceUID != to.monitoringDeviceUID, TelemetrySetting::monitoringDevice,
            std::nullopt);
    changed(from.encoding != to.encoding, TelemetrySetting::output, std::nullopt);
    changed(from.recordingFolderBookmark != to.recordingFolderBookmark, TelemetrySetting::recordingFolder,
            std::nullopt);
    return out;
}

// Each difference restarts the quiet period, so one call ends with a single flush pending. A
// setting switched on and back off within that period is still sent, once, as false.
void UsageStatistics::settingsChanged(const Settings& from, const Settings& to) {
    for (auto& [setting, value] : settingChanges(from, to))
        settingChanged(setting, std::move(value));
}

void UsageStatistics::hotkeyUsed(HotkeyKind kind) {
    const bool held = kind == HotkeyKind::pushToTalk || kind == HotkeyKind::pushToMute;
    // The kind is part of the event that keys the throttle, so the two held keys do not use up
    // each other's minute.
    logThrottled(TelemetryEvent::HotkeyUsed{kind}, held ? 60 : 0, queue_.wallNow());
}

void UsageStatistics::destinationAdded(Platform platform) {
    log(TelemetryEvent::DestinationAdded{platform});
}

void UsageStatistics::destinationToggled(Platform platform, bool enabled) {
    log(TelemetryEvent::DestinationToggled{platform, enabled});
}

void UsageStatistics::destinationRemoved(Platform platform) {
    log(TelemetryEvent::DestinationRemoved{platform});
}

void UsageStatistics::goLiveStarted(const std::vector<Platform>& platforms, CanvasID orientation, int width,
                                    int height, int fps, bool recording) {
    log(TelemetryEvent::GoLiveStarted{platforms, orientation, width, height, fps, recording});
}

void UsageStatistics::goLiveEnded(double seconds, StreamEnd reason, int platformCount, int failedCount) {
    log(TelemetryEvent::GoLiveEnded{seconds, streamEnd(reason), platformCount, failedCount});
}

void UsageStatistics::recordingStarted(bool withStream) {
    log(TelemetryEvent::RecordingStarted{withStream});
}

void UsageStatistics::recordingStopped(double seconds) {
    log(TelemetryEvent::RecordingStopped{seconds});
}

void UsageStatistics::screenViewed(TelemetryScreen screen) {
    log(TelemetryEvent::ScreenView{screen});
}

void UsageStatistics::replaySaved() {
    log(TelemetryEvent::ReplaySaved{});
}

void UsageStatistics::videoFilterAdded(FilterKind kind) {
    log(TelemetryEvent::VideoFilterAdded{kind});
}

void UsageStatistics::audioFilterAdded(AudioFilterKind kind) {
    log(TelemetryEvent::AudioFilterAdded{kind});
}

void UsageStatistics::streamError(std::optional<Platform> platform, const std::string& message) {
    // Only the category derived from the message goes into the event, not the text itself.
    log(TelemetryEvent::StreamError{platform, streamErrorCategory(message)});
}

void UsageStatistics::streamReconnect(std::optional<Platform> platform) {
    log(TelemetryEvent::StreamReconnect{platform});
}

} // namespace divezuz
