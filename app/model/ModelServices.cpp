/*
 * Supplies inert implementations of the service interfaces and fills them in where the application
 * provided none. The model can then call those services without null checks. The preview frame
 * rate and the thermal labels, which do not depend on a particular implementation, are worked out
 * here too.
 */
#include "app/model/ModelServices.h"

namespace divezuz {
namespace {

struct NoPreviews final : PreviewHub {
    void setFrameRateCap(int) override {}
    void recomputePreviewDemand() override {}
};

// These fixed answers make previewFPS return 60, and since the state does not change, the callback
// is dropped.
struct SteadyThermal final : ThermalGovernor {
    ThermalLevel level() const override { return ThermalLevel::nominal; }
    bool lowPower() const override { return false; }
    void setOnChange(OnChange) override {}
};

// Only the pure virtual methods need bodies; the other events inherit empty ones from Telemetry.
struct NoTelemetry final : Telemetry {
    void settingsChanged(const Settings&, const Settings&) override {}
    void hotkeyUsed(HotkeyKind) override {}
};

// Starting gives a null output, so callers must check the result before using it.
struct NoSpeaker final : MonitorOutputFactory {
    std::unique_ptr<MonitorOutput> start(AudioRing&, const std::optional<std::string>&) override {
        return nullptr;
    }
};

struct NoHotkeys final : HotkeyCentre {
    void sync(const std::vector<HotkeyBinding>&, const KeyComboTitles&) override {}
};

struct NoRating final : RatingCounter {
    void countLaunch() override {}
    void countInteraction() override {}
};

struct NoPower final : PowerActivity {
    void begin(std::string_view) override {}
    void end() override {}
};

} // namespace

std::string_view label(ThermalLevel level) {
    switch (level) {
    case ThermalLevel::nominal:
        return "Nominal";
    case ThermalLevel::fair:
        return "Fair";
    case ThermalLevel::serious:
        return "Serious";
    case ThermalLevel::critical:
        return "Critical";
    }
    // Reached only by a value outside the enumeration, which yields an empty label.
    return {};
}

// The most severe states are tested first, so serious with power saving on gives 15, not 30, while
// nominal with power saving gives 30.
int ThermalGovernor::previewFPS() const {
    auto l = level();
    if (l == ThermalLevel::serious || l == ThermalLevel::critical) return 15;
    if (l == ThermalLevel::fair || lowPower()) return 30;
    return 60;
}

// Works on a copy: services already set stay shared with the original, which is left unchanged.
// The network path is passed on as given, so it can still be null.
ModelServices ModelServices::completed() const {
    ModelServices s = *this;
    if (!s.preview) s.preview = std::make_shared<NoPreviews>();
    if (!s.thermal) s.thermal = std::make_shared<SteadyThermal>();
    if (!s.telemetry) s.telemetry = std::make_shared<NoTelemetry>();
    if (!s.monitorOutputs) s.monitorOutputs = std::make_shared<NoSpeaker>();
    if (!s.hotkeys) s.hotkeys = std::make_shared<NoHotkeys>();
    if (!s.rating) s.rating = std::make_shared<NoRating>();
    if (!s.power) s.power = std::make_shared<NoPower>();
    return s;
}

} // namespace divezuz
