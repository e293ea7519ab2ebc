#pragma once
/// A model on virtual main-queue time over a temporary data folder, with recording stand-ins for
/// the services around it.

#include "app/model/AppModel.h"
#include "app/model/JoinedNames.h"

#include "VavirAzozuzOda/compositor/RenderClock.h"
#include "VavirAzozuzOda/destinations/InMemoryKeyStore.h"
#include "platform/dispatch/VirtualMainQueue.h"
#include "platform/hostclock/HostClock.h"
#include "tests/support/TempDir.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace divezuz::testing {

/// Lets the compositor believe every frame is on time while it really draws a few per second, so
/// that a test model with full-size canvases stays cheap on a shared machine.
class UnhurriedRenderClock final : public RenderClock {
public:
    std::uint64_t now() override { return now_.load(); }
    void waitUntil(std::uint64_t ticks) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto current = now_.load();
        while (current < ticks && !now_.compare_exchange_weak(current, ticks)) {
        }
    }

private:
    std::atomic<std::uint64_t> now_{HostClock::now()};
};

/// The host clock, whose waits end two and a half frames late: a canvas paced by it wakes after its
/// slot as one whose drawing took that long would, however fast this machine draws.
class OversleepingRenderClock final : public RenderClock {
public:
    explicit OversleepingRenderClock(int fps) : late_(HostClock::ticks(2.5 / fps)) {}
    std::uint64_t now() override { return HostClock::now(); }
    void waitUntil(std::uint64_t ticks) override { HostClock::waitUntil(ticks + late_); }

private:
    std::uint64_t late_;
};

/// The host clock, whose waits end more than a second late: a canvas paced by it hands its encodes a
/// second of repeated frames at once on every pass, more than any encode's backlog takes.
class StallingRenderClock final : public RenderClock {
public:
    std::uint64_t now() override { return HostClock::now(); }
    void waitUntil(std::uint64_t ticks) override { HostClock::waitUntil(ticks + HostClock::ticks(1.2)); }
};

struct FakePreview final : PreviewHub {
    std::vector<int> caps;
    int demandRecomputes = 0;
    void setFrameRateCap(int fps) override { caps.push_back(fps); }
    void recomputePreviewDemand() override { ++demandRecomputes; }
};

struct FakeThermal final : ThermalGovernor {
    ThermalLevel current = ThermalLevel::nominal;
    bool saving = false;
    OnChange onChange;
    ThermalLevel level() const override { return current; }
    bool lowPower() const override { return saving; }
    void setOnChange(OnChange callback) override { onChange = std::move(callback); }
    /// As the watcher does it: from another thread.
    void change(ThermalLevel level, bool lowPower) {
        current = level;
        saving = lowPower;
        std::thread([cb = onChange, level, lowPower] {
            if (cb) cb(level, lowPower);
        }).join();
    }
};

struct RecordingTelemetry final : Telemetry {
    int settingsReports = 0;
    std::vector<HotkeyKind> hotkeys;
    /// Scene and source events, as "switched: preview", "added: duplicated", "removed", "source: camera".
    std::vector<std::string> events;
    void settingsChanged(const Settings&, const Settings&) override { ++settingsReports; }
    void hotkeyUsed(HotkeyKind kind) override { hotkeys.push_back(kind); }
    void sceneSwitched(SceneSwitch kind) override {
        const char* names[] = {"direct", "preview", "transition"};
        events.push_back(std::string("switched: ") + names[static_cast<int>(kind)]);
    }
    void sceneAdded(SceneAdd kind) override {
        events.push_back(kind == SceneAdd::created ? "added: created" : "added: duplicated");
    }
    void sceneRemoved() override { events.push_back("removed"); }
    void sourceAdded(SourceKind kind) override { events.push_back("source: " + std::string(toString(kind))); }
    std::vector<std::string> ends;
    void goLiveEnded(double, StreamEnd end, int, int) override {
        ends.push_back(end == StreamEnd::quit ? "live ended: quit" : "live ended");
    }
    void recordingStopped(double) override { ends.push_back("recording stopped"); }
};

struct FakeMonitorOutputs final : MonitorOutputFactory {
    struct Output final : MonitorOutput {
        FakeMonitorOutputs* owner;
        explicit Output(FakeMonitorOutputs* o) : owner(o) {}
        void stop() override { ++owner->stops; }
        std::optional<std::string> lastError() const override { return std::nullopt; }
    };
    std::vector<std::optional<std::string>> startedOn;
    int stops = 0;
    std::unique_ptr<MonitorOutput> start(AudioRing&, const std::optional<std::string>& device) override {
        startedOn.push_back(device);
        return std::make_unique<Output>(this);
    }
};

struct RecordingHotkeyCentre final : HotkeyCentre {
    std::vector<std::vector<HotkeyBinding>> syncs;
    void sync(const std::vector<HotkeyBinding>& bindings, const KeyComboTitles&) override {
        syncs.push_back(bindings);
    }
};

struct RecordingRating final : RatingCounter {
    int launches = 0;
    int interactions = 0;
    void countLaunch() override { ++launches; }
    void countInteraction() override { ++interactions; }
};

struct FakePower final : PowerActivity {
    bool held = false;
    int begins = 0;
    void begin(std::string_view) override {
        if (!held) ++begins;
        held = true;
    }
    void end() override { held = false; }
};

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/// Small documents for editing tests: colour sources and full-canvas layers.
inline SourceDescriptor colour(std::string name) {
    return SourceDescriptor(Uuid::random(), std::move(name), SourceKind::color, std::string("#336699"));
}
/// A box at (x, y), w × h, in fractions of the canvas.
inline ItemLayout boxAt(double x, double y, double w, double h) {
    ItemLayout l;
    l.x = x;
    l.y = y;
    l.width = w;
    l.height = h;
    return l;
}
inline SceneItem layerOf(const SourceDescriptor& source, const ItemLayout& layout = ItemLayout::full()) {
    return SceneItem(Uuid::random(), source.id, layout, layout);
}
inline StudioScene sceneNamed(std::string name, std::vector<SceneItem> items = {}) {
    return StudioScene{Uuid::random(), std::move(name), std::move(items), false, {}};
}
/// Opens `collection` as if switched to: no undo step, empty history, nothing selected.
inline void open(AppModel& m, SceneCollection collection) {
    m.setSelectedItemID(std::nullopt);
    m.setCollectionUnrecorded(std::move(collection));
    m.clearHistory();
}
inline const StudioScene& sceneNamed(const AppModel& m, std::string_view name) {
    for (const auto& scene : m.collection().scenes)
        if (scene.name == name) return scene;
    throw std::runtime_error("no scene " + std::string(name));
}
inline std::vector<std::string> sceneNames(const AppModel& m) {
    std::vector<std::string> names;
    for (const auto& scene : m.collection().scenes)
        names.push_back(scene.name);
    return names;
}

/// One studio on a data folder; `restart()` brings up a new model on the same folder and keys.
struct ModelFixture {
    TempDir dir{"divezuz-model"};
    std::filesystem::path folder = dir / "data";
    VirtualMainQueue queue{Date{800'000'000}};
    std::shared_ptr<FakePreview> preview = std::make_shared<FakePreview>();
    std::shared_ptr<FakeThermal> thermal = std::make_shared<FakeThermal>();
    std::shared_ptr<RecordingTelemetry> telemetry = std::make_shared<RecordingTelemetry>();
    std::shared_ptr<FakeMonitorOutputs> monitors = std::make_shared<FakeMonitorOutputs>();
    std::shared_ptr<RecordingHotkeyCentre> hotkeys = std::make_shared<RecordingHotkeyCentre>();
    std::shared_ptr<RecordingRating> rating = std::make_shared<RecordingRating>();
    std::shared_ptr<FakePower> power = std::make_shared<FakePower>();
    std::shared_ptr<InMemoryKeyStore> keys = std::make_shared<InMemoryKeyStore>();
    LaunchOptions launch;
    AccountsEnvironment accounts;
    std::shared_ptr<AppModel> model;

    AppModelOptions options() {
        AppModelOptions o;
        o.launch = launch;
        o.services = ModelServices{preview, thermal, telemetry, monitors, hotkeys, rating, power, nullptr};
        o.keyStore = keys;
        o.dataFolder = folder;
        o.renderClock = std::make_shared<UnhurriedRenderClock>();
        o.renderer = ImageContext::Renderer::cpu;
        o.installedBuild = "42";
        o.accounts = accounts;
        return o;
    }

    AppModel& start() {
        model = AppModel::make(queue, options());
        return *model;
    }
    /// A model that can really record: a small landscape output, real render pacing (or `clock`'s),
    /// recordings in the data folder.
    AppModel& startRecordable(std::shared_ptr<RenderClock> clock = RenderClock::host()) {
        std::filesystem::create_directories(folder);
        Settings small;
        small.encoding.landscape = CanvasOutputSettings{320, 180, 30, 600};
        writeFile(folder / "settings.json", *encodeSettingsFile(small));
        auto o = options();
        o.renderClock = std::move(clock);
        o.launch.fresh = true;
        model = AppModel::make(queue, o);
        return *model;
    }
    AppModel& restart() {
        stop();
        return start();
    }
    void stop() {
        if (model) model->shutdown();
        model.reset();
    }
    ~ModelFixture() { stop(); }
};

} // namespace divezuz::testing
