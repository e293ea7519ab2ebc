#pragma once
/// The one driver of the opt-in usage statistics: keeps the user's choice, derives what may be sent,
/// keeps the backend's consent and collection in line with it, and sends events of the vocabulary only
/// while that allows it. Setting changes wait for a quiet period and go once each.

#include "app/model/ModelServices.h"
#include "app/model/TelemetryBackend.h"

#include "VavirAzozuzOda/telemetry/TelemetryEvent.h"
#include "VavirAzozuzOda/telemetry/TelemetryPolicy.h"
#include "platform/dispatch/CancelHandle.h"
#include "platform/foundation/Date.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace divezuz {

class MainQueue;
class UserDefaults;

/// Lives on the main queue: every operation runs there.
class UsageStatistics final : public Telemetry, public std::enable_shared_from_this<UsageStatistics> {
public:
    /// The user-defaults key of the opt-in.
    static constexpr const char* allowKey = "DivezuzShareUsageStatistics";

    struct Options {
        /// A build without the maker's web site: collecting also needs `debugFlag`.
        bool developmentBuild = false;
        /// "-DivezuzAnalyticsDebug" was on the command line.
        bool debugFlag = false;
        std::chrono::milliseconds settingsQuietPeriod = std::chrono::seconds(2);
    };

    /// The opt-in is read from `defaults`: only a stored true allows statistics.
    static std::shared_ptr<UsageStatistics> make(MainQueue& queue, std::shared_ptr<UserDefaults> defaults,
                                                 std::shared_ptr<TelemetryBackend> backend, Options options);

    /// Applies the opt-in to the policy and the backend: starts the backend once it may, then grants or
    /// denies storage and switches collection to match. The backend is never stopped.
    void start();
    /// Sends one event while the backend is started and collecting.
    void log(const TelemetryEvent& event);
    /// Lets the same event (case and payload) through at most once per `interval` seconds; a dropped or
    /// unsent event still counts.
    void logThrottled(const TelemetryEvent& event, double interval, Date now);
    /// The user's switch: stores the choice, applies it, and when switched on says so at once.
    void setUserAllows(bool allows);

    bool userAllows() const { return userAllows_; }
    const TelemetryPolicy& policy() const { return policy_; }
    bool started() const { return started_; }
    TelemetryBackend& backend() { return *backend_; }
    /// Told after `userAllows`, `policy` or `started` changed.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    /// Records a changed setting (its latest value wins) and restarts the quiet period; nothing is kept
    /// while nothing may be sent.
    void settingChanged(TelemetrySetting setting, std::optional<TelemetrySettingValue> value);
    using SettingChange = std::pair<TelemetrySetting, std::optional<TelemetrySettingValue>>;
    /// The reportable settings that differ between the two records, in a fixed order.
    static std::vector<SettingChange> settingChanges(const Settings& from, const Settings& to);

    // What the application model reports.
    void settingsChanged(const Settings& from, const Settings& to) override;
    /// Push-to-talk and push-to-mute at most once a minute each.
    void hotkeyUsed(HotkeyKind kind) override;
    void destinationAdded(Platform platform) override;
    void destinationToggled(Platform platform, bool enabled) override;
    void destinationRemoved(Platform platform) override;
    void goLiveStarted(const std::vector<Platform>& platforms, CanvasID orientation, int width, int height,
                       int fps, bool recording) override;
    void goLiveEnded(double seconds, StreamEnd reason, int platformCount, int failedCount) override;
    void recordingStarted(bool withStream) override;
    void recordingStopped(double seconds) override;
    void replaySaved() override;
    void videoFilterAdded(FilterKind kind) override;
    void audioFilterAdded(AudioFilterKind kind) override;
    void streamError(std::optional<Platform> platform, const std::string& message) override;
    void streamReconnect(std::optional<Platform> platform) override;
    void screenViewed(TelemetryScreen screen) override;

private:
    UsageStatistics(MainQueue& queue, std::shared_ptr<UserDefaults> defaults,
                    std::shared_ptr<TelemetryBackend> backend, Options options);
    /// Brings policy and backend in line with the opt-in; true when the policy or the start changed.
    bool apply();
    void flushPendingSettings();
    bool sending() const { return started_ && policy_.collect; }

    MainQueue& queue_;
    const std::shared_ptr<UserDefaults> defaults_;
    const std::shared_ptr<TelemetryBackend> backend_;
    const Options options_;
    bool userAllows_ = false;
    TelemetryPolicy policy_;
    bool started_ = false;
    std::map<TelemetrySetting, std::optional<TelemetrySettingValue>> pendingSettings_;
    CancelHandle settingsFlush_;
    std::map<TelemetryEvent, Date> lastLogged_;
    std::function<void()> onChange_;
};

} // namespace divezuz
