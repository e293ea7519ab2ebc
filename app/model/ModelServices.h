#pragma once
/// What the model uses of the subsystems built around it (previews, thermal watch, usage
/// statistics, the monitor speaker, the hotkey centre, the rating prompt), as interfaces the
/// application fills in; each has a do-nothing stand-in for runs without it.

#include "VavirAzozuzOda/destinations/Platform.h"
#include "VavirAzozuzOda/hotkeys/HotkeyBinding.h"
#include "VavirAzozuzOda/hotkeys/HotkeyConflict.h"
#include "VavirAzozuzOda/model/AudioFilterKind.h"
#include "VavirAzozuzOda/model/CanvasID.h"
#include "VavirAzozuzOda/model/FilterKind.h"
#include "VavirAzozuzOda/model/SourceKind.h"
#include "VavirAzozuzOda/telemetry/TelemetryKinds.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace divezuz {

class AudioRing;
struct Settings;

/// The previews' frame-rate cap and the rate each canvas must render for them.
class PreviewHub {
public:
    virtual ~PreviewHub() = default;
    virtual void setFrameRateCap(int fps) = 0;
    virtual void recomputePreviewDemand() = 0;
    /// Some preview that shows meters is on screen.
    virtual bool hasVisiblePreview() const { return false; }
};

enum class ThermalLevel { nominal, fair, serious, critical };
std::string_view label(ThermalLevel level);

/// Watches the machine's thermal state and power-saver mode.
class ThermalGovernor {
public:
    using OnChange = std::function<void(ThermalLevel, bool lowPower)>;
    virtual ~ThermalGovernor() = default;
    virtual ThermalLevel level() const = 0;
    virtual bool lowPower() const = 0;
    /// May be called on any thread.
    virtual void setOnChange(OnChange onChange) = 0;
    /// 15 when serious or critical, 30 when fair or saving power, else 60.
    int previewFPS() const;
};

/// Usage statistics, sent only when the user opted in.
class Telemetry {
public:
    virtual ~Telemetry() = default;
    /// Reports the settings that differ between the two records.
    virtual void settingsChanged(const Settings& from, const Settings& to) = 0;
    virtual void hotkeyUsed(HotkeyKind kind) = 0;
    enum class SceneSwitch { direct, preview, transition };
    virtual void sceneSwitched(SceneSwitch) {}
    enum class SceneAdd { created, duplicated };
    virtual void sceneAdded(SceneAdd) {}
    virtual void sceneRemoved() {}
    virtual void sourceAdded(SourceKind) {}
    virtual void destinationAdded(Platform) {}
    virtual void destinationToggled(Platform, bool /*enabled*/) {}
    virtual void destinationRemoved(Platform) {}
    virtual void goLiveStarted(const std::vector<Platform>& /*platforms*/, CanvasID, int /*width*/,
                               int /*height*/, int /*fps*/, bool /*recording*/) {}
    enum class StreamEnd { user, quit, interrupted };
    virtual void goLiveEnded(double /*seconds*/, StreamEnd, int /*platformCount*/, int /*failedCount*/) {}
    virtual void recordingStarted(bool /*withStream*/) {}
    virtual void recordingStopped(double /*seconds*/) {}
    virtual void replaySaved() {}
    virtual void videoFilterAdded(FilterKind) {}
    virtual void audioFilterAdded(AudioFilterKind) {}
    /// An output failed; `message` is its failure text.
    virtual void streamError(std::optional<Platform>, const std::string& /*message*/) {}
    virtual void streamReconnect(std::optional<Platform>) {}
    /// A sheet, popover or window was shown.
    virtual void screenViewed(TelemetryScreen) {}
};

/// The network path the upload goes through.
class NetworkPath {
public:
    virtual ~NetworkPath() = default;
    /// The route goes through a mobile (cellular) connection.
    virtual bool isCellular() const = 0;
};

/// Keeps the machine from idling or sleeping while live or recording.
class PowerActivity {
public:
    virtual ~PowerActivity() = default;
    /// Does nothing while an activity is held.
    virtual void begin(std::string_view reason) = 0;
    virtual void end() = 0;
};

/// The monitor mix playing on a speaker.
class MonitorOutput {
public:
    virtual ~MonitorOutput() = default;
    virtual void stop() = 0;
    /// Why the device could not be opened, if it could not.
    virtual std::optional<std::string> lastError() const = 0;
    /// The device's name as the sound server gives it; none when unknown.
    virtual std::optional<std::string> deviceName() const { return std::nullopt; }
};

class MonitorOutputFactory {
public:
    virtual ~MonitorOutputFactory() = default;
    /// Starts playing `ring` on the device (none: the default output).
    virtual std::unique_ptr<MonitorOutput> start(AudioRing& ring,
                                                 const std::optional<std::string>& deviceUID) = 0;
};

/// The desktop-wide hotkey registration, brought up to date after every save.
class HotkeyCentre {
public:
    virtual ~HotkeyCentre() = default;
    virtual void sync(const std::vector<HotkeyBinding>& bindings, const KeyComboTitles& menuShortcuts) = 0;
};

/// The rating prompt's counters.
class RatingCounter {
public:
    virtual ~RatingCounter() = default;
    virtual void countLaunch() = 0;
    virtual void countInteraction() = 0;
};

struct ModelServices {
    std::shared_ptr<PreviewHub> preview;
    std::shared_ptr<ThermalGovernor> thermal;
    std::shared_ptr<Telemetry> telemetry;
    std::shared_ptr<MonitorOutputFactory> monitorOutputs;
    std::shared_ptr<HotkeyCentre> hotkeys;
    std::shared_ptr<RatingCounter> rating;
    std::shared_ptr<PowerActivity> power;
    std::shared_ptr<NetworkPath> network;

    /// Every missing service replaced by its do-nothing stand-in.
    ModelServices completed() const;
};

} // namespace divezuz
