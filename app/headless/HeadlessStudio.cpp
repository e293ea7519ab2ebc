#include "app/headless/HeadlessStudio.h"

#include "platform/foundation/RegularFileRead.h"

#include "app/headless/ModelScenarioTarget.h"
#include "app/model/AppModel.h"
#include "app/model/Persistence.h"
#include "app/model/SourceProblems.h"

#include "VavirAzozuzOda/harness/FilterBenchmarkCollection.h"
#include "VavirAzozuzOda/harness/ScenarioRunner.h"
#include "VavirAzozuzOda/harness/StatsRecorder.h"
#include "VavirAzozuzOda/harness/UndeliveredDestinations.h"
#include "VavirAzozuzOda/log/VTLog.h"
#include "VavirAzozuzOda/model/SceneCollectionDocument.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/RegularFileRead.h"
#include "platform/log/LogSink.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace divezuz {
namespace {

const VTLog& headlessStudioLog() {
    static const VTLog instance("headless");
    return instance;
}

/// One line of the run's own on stderr; names in it (a scene's, a destination's) may hold line breaks,
/// which must not start a line of their own.
void printLine(const std::string& text) {
    const auto escaped = escapeLogControls(text);
    std::fprintf(stderr, "divezuz: %s\n", (escaped ? *escaped : text).c_str());
}

/// The same file under both names (a link, another spelling of the path); false when either is missing.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

/// Asked without opening it, which a FIFO would answer only once a writer came.
bool isRegularOrMissing(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    return !std::filesystem::exists(status) || std::filesystem::is_regular_file(status);
}

/// The scene collection document a scenario names, read as the studio reads its own.
std::expected<SceneCollection, std::string> readCollection(const std::string& path) {
    auto text = readRegularFile(path);
    if (!text) return std::unexpected(fmt::format("{} can’t be read: {}", path, text.error().message()));
    auto collection = readSceneCollection(*text);
    if (!collection) return std::unexpected(fmt::format("{}: {}", path, collection.error().message()));
    return std::move(*collection);
}

} // namespace

std::expected<Scenario, std::string>
HeadlessStudio::loadScenario(const std::filesystem::path& path, const std::optional<std::string>& statsFile) {
    auto scenario = Scenario::load(path.string());
    if (!scenario) return std::unexpected(fmt::format("{}: {}", path.string(), scenario.error().message()));
    if (auto checked = actions(*scenario); !checked)
        return std::unexpected(fmt::format("{}: {}", path.string(), checked.error().message()));
    if (scenario->collection) {
        // Both choose what the run shows: with the two, one would be ignored without a word.
        if (scenario->filterBenchmark.value_or(false))
            return std::unexpected(
                fmt::format("{}: collection and filterBenchmark each choose the scenes the "
                            "run shows; keep one of them.",
                            path.string()));
        if (auto read = readCollection(*scenario->collection); !read)
            return std::unexpected(fmt::format("{}: collection: {}.", path.string(), read.error()));
    }
    // A certificate is a file: anything else (a FIFO) would hold the run when it is read.
    if (scenario->trustCert && !isRegularOrMissing(*scenario->trustCert))
        return std::unexpected(fmt::format("{}: trustCert: {} is not a regular file, which a certificate is.",
                                           path.string(), *scenario->trustCert));
    // The command line's file wins over the scenario's own.
    const std::optional<std::string>& stats = statsFile ? statsFile : scenario->statsFile;
    if (!stats) return std::move(*scenario);
    const std::string named = statsFile ? fmt::format("--stats-file {}", *stats)
                                        : fmt::format("{}: statsFile: {}", path.string(), *stats);
    // Opening the log empties it: never the run's own input.
    if (sameFile(*stats, path))
        return std::unexpected(
            fmt::format("{} is the scenario itself, which the statistics would overwrite.", named));
    if (scenario->trustCert && sameFile(*stats, *scenario->trustCert))
        return std::unexpected(
            fmt::format("{} is the trusted certificate, which the statistics would overwrite.", named));
    // A log that cannot be written would leave a run that reports nothing; better not to start it.
    if (auto usable = StatsRecorder::checkWritable(*stats); !usable)
        return std::unexpected(fmt::format("{} can’t be written: {}.", named, usable.error()));
    return std::move(*scenario);
}

std::expected<std::vector<ScriptedAction>, ScenarioError> HeadlessStudio::actions(const Scenario& scenario) {
    std::vector<ScriptedAction> list;
    if (!scenario.actions) return list;
    for (std::size_t i = 0; i < scenario.actions->size(); ++i) {
        auto action = ScriptedAction::parse((*scenario.actions)[i].what);
        if (!action) return std::unexpected(ScenarioError{fmt::format("actions[{}].do", i), action.error()});
        list.push_back(std::move(*action));
    }
    return list;
}

std::optional<SceneCollection> HeadlessStudio::collection(const Scenario& scenario,
                                                          const SceneCollection& current) {
    const bool benchmark = scenario.filterBenchmark.value_or(false);
    std::optional<SceneCollection> named;
    // Checked when the scenario was loaded; a document gone since leaves the run on its own scenes.
    if (scenario.collection)
        if (auto read = readCollection(*scenario.collection)) named = std::move(*read);
    if (!benchmark && !named && !scenario.avSync && !scenario.stress) return std::nullopt;
    SceneCollection result = benchmark ? filterBenchmarkCollection(scenario.avSync.value_or(false))
                             : named   ? std::move(*named)
                                       : current;
    for (auto& source : result.sources) {
        if (source.kind != SourceKind::testPattern) continue;
        if (scenario.avSync) source.avSync = *scenario.avSync;
        if (scenario.stress) source.stress = *scenario.stress;
    }
    return result;
}

HeadlessStudio::HeadlessStudio(MainQueue& queue, Options options)
    : queue_(queue), options_(std::move(options)) {
    // A scripted run never reads or writes the user's documents, settings or keys.
    options_.launch.fresh = true;
    // The command line's statistics file wins over the scenario's own.
    if (options_.launch.statsFile) options_.scenario.statsFile = options_.launch.statsFile;
    if (auto checked = actions(options_.scenario)) actions_ = std::move(*checked);

    AppModelOptions modelOptions;
    modelOptions.launch = options_.launch;
    modelOptions.renderer = options_.renderer;
    modelOptions.services = options_.services;
    modelOptions.captureFactory = options_.captureFactory;
    modelOptions.renderClock = options_.renderClock;
    model_ = AppModel::make(queue_, std::move(modelOptions));
    if (auto replaced = collection(options_.scenario, model_->collection()))
        model_->setCollectionUnrecorded(std::move(*replaced));
}

std::vector<std::string> HeadlessStudio::keysLeftAlone(const Scenario& scenario) {
    std::vector<std::string> keys;
    if (const auto& r = scenario.recording) {
        // The recording follows the studio's own recording settings; only its folder is the scenario's.
        for (const auto& [key, present] : {std::pair{"recording.tracks", r->tracks.has_value()},
                                           {"recording.container", r->container.has_value()},
                                           {"recording.splitMinutes", r->splitMinutes.has_value()},
                                           {"recording.mode", r->mode.has_value()},
                                           {"recording.codec", r->codec.has_value()}})
            if (present) keys.emplace_back(key);
    }
    for (const auto& [key, present] : {std::pair{"quit", scenario.quit.has_value()},
                                       {"route", scenario.route.has_value()},
                                       {"tones", scenario.tones.has_value()},
                                       {"audioFilters", scenario.audioFilters.has_value()}})
        if (present) keys.emplace_back(key);
    return keys;
}

HeadlessStudio::Verdict HeadlessStudio::verdict(const Scenario& scenario, bool wentLive,
                                                const ScenarioRunner::Result& result, bool actionFailed,
                                                const std::optional<std::string>& recordingCutShort,
                                                const std::vector<std::string>& pagesStopped) {
    Verdict verdict;
    auto failed = [&](std::string reason) {
        verdict.status = runFailed;
        verdict.reasons.push_back(std::move(reason));
    };
    if (result.error) {
        failed(fmt::format("The run failed: {}", *result.error));
        return verdict;
    }
    if (!wentLive) {
        failed(fmt::format("The run did not go live: {}",
                           result.failure.value_or("it ended before going live.")));
        return verdict;
    }
    if (!scenario.destinations.empty()) {
        const bool delivered = std::ranges::any_of(
            result.outputs, [](const OutputStats& o) { return o.sessions > 0 && o.framesSent > 0; });
        if (!delivered) failed("Nothing reached any destination.");
        // One destination that got nothing fails the run as all of them would: its viewers saw nothing.
        for (auto& sentence : undeliveredDestinations(result.outputs, result.encoders, result.encodeIDs))
            failed(std::move(sentence));
        // A link slower than the stream loses the end of the show in the network's buffers.
        for (const auto& o : result.outputs)
            if (o.unsentAtStopSeconds && *o.unsentAtStopSeconds >= OutputStats::lostAtStopSeconds)
                failed(
                    fmt::format("{}: the link was slower than the stream, and the last {:.1f} s of the show "
                                "had not reached the server when the stream stopped.",
                                o.name, *o.unsentAtStopSeconds));
    }
    const std::string folder = scenario.recording ? scenario.recording->folder : std::string("its folder");
    if (recordingCutShort)
        failed(result.files.empty()
                   ? fmt::format("The recording into {} failed: {}.", folder, *recordingCutShort)
                   : fmt::format("The recording into {} was cut short: {}.", folder, *recordingCutShort));
    else if (scenario.recording && result.files.empty())
        failed(fmt::format("The recording into {} produced no file.", folder));
    // The log is what the run reports with: a cut-short one fails the run as a cut-short recording does.
    if (result.statsFailure)
        failed(fmt::format("The statistics log {} {}.", scenario.statsFile.value_or("of the run"),
                           *result.statsFailure));
    if (actionFailed) failed("A scripted action failed.");
    for (const auto& stopped : pagesStopped)
        failed(stopped);
    for (const auto& lost : result.impairmentsLost)
        failed(lost);
    return verdict;
}

HeadlessStudio::~HeadlessStudio() {
    for (auto& pending : pendingActions_)
        pending.cancel();
    sourceWatch_.cancel();
    // The runner goes before the model: it may hold the engine, never the other way round.
    runner_.reset();
    if (!model_) return;
    model_->shutdown();
    // The run's settings folder was made for it alone (the user's own is never used) and is worth
    // nothing after it.
    std::error_code ec;
    std::filesystem::remove_all(model_->persistence().folder(), ec);
    if (ec)
        headlessStudioLog().error(fmt::format("Couldn't remove the run's folder {}: {}",
                                              model_->persistence().folder().string(), ec.message()));
}

void HeadlessStudio::endEarly(std::string why) {
    if (runner_) runner_->endEarly(std::move(why));
}

void HeadlessStudio::tell(const std::string& text) {
    if (std::ranges::find(told_, text) != told_.end()) return;
    told_.push_back(text);
    printLine(text);
}

void HeadlessStudio::watchSources() {
    for (auto& problem : sourceProblems(model_->collection(), model_->engine())) {
        std::pair<Uuid, std::string> key{problem.source, problem.sentence};
        if (std::ranges::find(toldProblems_, key) != toldProblems_.end()) continue;
        toldProblems_.push_back(std::move(key));
        const std::string text = fmt::format("{}: {}", problem.name, problem.sentence);
        headlessStudioLog().error(text);
        tell(text);
        if (runner_) runner_->note("sourceProblem", text);
    }
    for (const auto& stop : pageMemoryStops(model_->collection(), model_->engine())) {
        int& told = toldMemoryStops_[stop.source];
        if (stop.count <= told) continue;
        told = stop.count;
        const std::string text = fmt::format("{}: {}", stop.name, stop.sentence);
        if (std::ranges::find(pagesStopped_, text) == pagesStopped_.end()) pagesStopped_.push_back(text);
        tell(text);
        if (runner_) runner_->note("pageStopped", text);
    }
    std::weak_ptr<bool> alive = alive_;
    sourceWatch_ = queue_.postAfter(std::chrono::seconds(1), [this, alive] {
        if (alive.lock()) watchSources();
    });
}

void HeadlessStudio::alertShown() {
    const auto& alert = model_->alertMessage();
    if (alert == lastAlert_) return;
    lastAlert_ = alert;
    if (!alert) return;
    headlessStudioLog().error(fmt::format("Alert: {}", *alert));
    tell(*alert);
    if (runner_) runner_->note("alert", *alert);
    // Told is dismissed, so the next alert waiting behind this one comes up; a step that reads the
    // alert it just raised still finds it until then.
    model_->alertShown();
    std::weak_ptr<bool> alive = alive_;
    queue_.post([this, alive, told = *alert] {
        if (alive.lock()) model_->dismissAlert(told);
    });
}

void HeadlessStudio::start(std::function<void(int)> done) {
    done_ = std::move(done);
    // Callbacks reach this object on the main queue only, and only while it exists.
    std::weak_ptr<bool> alive = alive_;
    // Nobody sees the window's alerts here: each goes to stderr and the statistics log.
    model_->addObserver([this, alive](ChangeSet changes) {
        if (!alive.lock()) return;
        if (changes.contains(ModelChange::alert)) alertShown();
        if (changes.contains(ModelChange::stats)) paceChanged();
    });
    auto target = std::make_shared<ModelScenarioTarget>(queue_, model_, options_.scenario, [this, alive] {
        if (alive.lock()) wentLive();
    });
    runner_ = ScenarioRunner::make(options_.scenario, std::move(target));
    // One the model raised while it started (a damaged file, an unusable folder).
    alertShown();
    watchSources();
    runner_->run([this, alive, queue = &queue_](bool ok) {
        queue->post([this, alive, ok] {
            if (alive.lock()) runEnded(ok);
        });
    });
}

void HeadlessStudio::paceChanged() {
    const auto& pace = model_->paceNotice();
    if (pace == toldPace_) return;
    // Said when a stage falls behind and when it keeps up again, never once a second: the model changes
    // its notice only then. A notice that goes with the session says nothing: nothing runs to keep up.
    toldPace_ = pace;
    if (!pace && !model_->hasSession()) return;
    const std::string text = pace ? *pace : std::string("The canvas and the encoder keep up again.");
    headlessStudioLog().info(text);
    printLine(text);
    if (runner_) runner_->note(pace ? "behind" : "keptUp", text);
}

void HeadlessStudio::notice(const std::string& text) {
    headlessStudioLog().info(text);
    tell(text);
    if (runner_) runner_->note("alert", text);
}

void HeadlessStudio::tellCanvasMismatches() {
    const auto& scenario = options_.scenario;
    const CanvasID canvas = scenario.canvas.value_or(CanvasID::landscape);
    auto word = [](CanvasID c) { return c == CanvasID::landscape ? "landscape" : "portrait"; };
    // One session streams one canvas: a destination asking for the other gets this one's picture.
    for (std::size_t i = 0; i < scenario.destinations.size(); ++i) {
        const auto& d = scenario.destinations[i];
        if (!d.canvas || *d.canvas == canvas) continue;
        notice(fmt::format("destinations[{}] “{}” asks for a {} stream, but this run streams {}: it "
                           "gets the {} picture.",
                           i, d.id, word(*d.canvas), word(canvas), word(canvas)));
    }
}

void HeadlessStudio::tellKeysLeftAlone() {
    const auto keys = keysLeftAlone(options_.scenario);
    if (keys.empty()) return;
    std::string list;
    for (std::size_t i = 0; i < keys.size(); ++i)
        list += fmt::format("{}“{}”", i == 0 ? "" : i + 1 == keys.size() ? " and " : ", ", keys[i]);
    notice(fmt::format("This program does not act on the scenario’s {}; the run goes on without {}.", list,
                       keys.size() == 1 ? "it" : "them"));
}

void HeadlessStudio::wentLive() {
    tellCanvasMismatches();
    tellKeysLeftAlone();
    if (!options_.scenario.actions) return;
    const auto& timed = *options_.scenario.actions;
    for (std::size_t i = 0; i < actions_.size() && i < timed.size(); ++i) {
        auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double>(std::max(0.0, timed[i].at)));
        pendingActions_.push_back(queue_.postAfter(delay, [this, i] {
            auto performed = performScriptedAction(*model_, actions_[i], options_.performHotkey);
            if (performed) {
                headlessStudioLog().info(
                    fmt::format("Scripted action “{}” done", (*options_.scenario.actions)[i].what));
                return;
            }
            actionFailed_ = true;
            std::string message = fmt::format("actions[{}] “{}” failed: {}", i,
                                              (*options_.scenario.actions)[i].what, performed.error());
            headlessStudioLog().error(message);
            printLine(message);
        }));
    }
}

void HeadlessStudio::runEnded(bool wentLiveAndEnded) {
    // Actions due after the end would act on a run that is over.
    for (auto& pending : pendingActions_)
        pending.cancel();
    pendingActions_.clear();
    // A page that ended in the run's last second counts too.
    sourceWatch_.cancel();
    watchSources();
    sourceWatch_.cancel();
    auto judged = verdict(options_.scenario, wentLiveAndEnded, runner_->result(), actionFailed_,
                          model_->recordingCutShort(), pagesStopped_);
    for (const auto& reason : judged.reasons) {
        headlessStudioLog().error(reason);
        tell(reason);
    }
    const int status = judged.status;
    std::weak_ptr<bool> alive = alive_;
    model_->finishForQuit([this, alive, status] {
        if (!alive.lock()) return;
        if (auto done = std::exchange(done_, nullptr)) done(status);
    });
}

} // namespace divezuz
