#pragma once
/// A scripted run of the studio without a window: the application model on a throw-away folder, the
/// scenario's collection, the scenario runner going live through the model, the scripted actions at
/// their times, and an exit status at the end.

#include "app/headless/ScriptedAction.h"
#include "app/model/LaunchOptions.h"
#include "app/model/ModelServices.h"

#include "VavirAzozuzOda/harness/Scenario.h"
#include "VavirAzozuzOda/harness/ScenarioRunner.h"
#include "platform/dispatch/CancelHandle.h"
#include "platform/image/ImageContext.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace divezuz {

class AppModel;
class MainQueue;
class SourceFactory;
class RenderClock;
struct SceneCollection;

class HeadlessStudio {
public:
    /// Exit statuses of a scripted run.
    static constexpr int finished = 0; ///< went live, delivered, recorded if asked, every action worked
    static constexpr int runFailed =
        1; ///< never went live, delivered or recorded nothing, or an action failed
    static constexpr int unusable = 2; ///< bad launch options or a damaged scenario

    struct Options {
        LaunchOptions launch;
        Scenario scenario;
        ImageContext::Renderer renderer = ImageContext::Renderer::automatic;
        /// Thermal watch and power activity of the machine; stand-ins when absent.
        ModelServices services;
        HotkeyPerformer performHotkey = performModelHotkey;
        /// Windows, media files and web pages, for a collection that shows them; without it they stay
        /// empty.
        std::shared_ptr<const SourceFactory> captureFactory;
        /// Paces the canvases in place of the host clock (tests).
        std::shared_ptr<RenderClock> renderClock;
    };

    /// Reads the scenario and checks its actions; the message names the file and the offending value
    /// ("run.json: actions[1].do: unknown action “fly”"). `statsFile` is the command line's, which wins
    /// over the scenario's own; the one the run will write must be writable.
    static std::expected<Scenario, std::string>
    loadScenario(const std::filesystem::path& path,
                 const std::optional<std::string>& statsFile = std::nullopt);
    /// The scenario's actions, in file order; the first bad one fails with its path.
    static std::expected<std::vector<ScriptedAction>, ScenarioError> actions(const Scenario& scenario);
    /// What "filterBenchmark", "collection", "avSync" and "stress" make of `current`: the filter benchmark
    /// or the named document in place of it, and the test patterns' A/V-sync and stress switches. None
    /// when the scenario asks for none of them.
    static std::optional<SceneCollection> collection(const Scenario& scenario,
                                                     const SceneCollection& current);

    /// The keys present in `scenario` that a scripted run reads but does not act on ("recording.container",
    /// "tones"), in file format order.
    static std::vector<std::string> keysLeftAlone(const Scenario& scenario);

    /// The exit status a run earned, and a sentence for each reason it failed.
    struct Verdict {
        int status = finished;
        std::vector<std::string> reasons;
    };
    /// `wentLive`: the runner's completion said so. `recordingCutShort`: why the studio ended the
    /// recording before the run did (a full disk, a failed write). `pagesStopped`: a sentence for each
    /// web page its engine ended for its memory during the run; its viewers lost what it showed.
    static Verdict verdict(const Scenario& scenario, bool wentLive, const ScenarioRunner::Result& result,
                           bool actionFailed,
                           const std::optional<std::string>& recordingCutShort = std::nullopt,
                           const std::vector<std::string>& pagesStopped = {});

    /// Makes the model (always fresh) on `queue`; call on the queue's thread.
    HeadlessStudio(MainQueue& queue, Options options);
    ~HeadlessStudio();
    HeadlessStudio(const HeadlessStudio&) = delete;
    HeadlessStudio& operator=(const HeadlessStudio&) = delete;

    /// Starts the run. `done` runs once on the main queue with the exit status, after the model has
    /// shut down (session stopped, threads joined, documents saved).
    void start(std::function<void(int status)> done);

    /// Ends the run now as its duration would (a signal asks this); `why` goes to the log. Main queue.
    void endEarly(std::string why);

    AppModel& model() { return *model_; }

private:
    void wentLive();
    /// Each destination that asks for another canvas than the run's, said as the window would.
    void tellCanvasMismatches();
    /// The scenario's keys this run does not act on, said once.
    void tellKeysLeftAlone();
    /// To stderr, the log and the statistics log, once per text.
    void notice(const std::string& text);
    void runEnded(bool wentLiveAndEnded);
    void alertShown();
    /// The model's notice of a stage that can't keep up, when it changed: to stderr and the statistics log.
    void paceChanged();
    /// To stderr, once per text.
    void tell(const std::string& text);
    /// Every second: each source that shows nothing and each page ended for its memory, said once to
    /// stderr, the log and the statistics log.
    void watchSources();

    MainQueue& queue_;
    Options options_;
    std::vector<ScriptedAction> actions_;
    std::shared_ptr<AppModel> model_;
    std::shared_ptr<ScenarioRunner> runner_;
    std::vector<CancelHandle> pendingActions_;
    bool actionFailed_ = false;
    std::vector<std::string> told_;
    std::optional<std::string> lastAlert_;
    std::optional<std::string> toldPace_;
    std::vector<std::pair<Uuid, std::string>> toldProblems_;
    std::map<Uuid, int> toldMemoryStops_;
    std::vector<std::string> pagesStopped_;
    CancelHandle sourceWatch_;
    std::function<void(int)> done_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace divezuz
