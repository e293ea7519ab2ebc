#include "VavirAzozuzOda/harness/ScenarioRunner.h"

#include "VavirAzozuzOda/audio/AudioMixer.h"
#include "VavirAzozuzOda/compositor/Compositor.h"
#include "VavirAzozuzOda/harness/EdgeControl.h"
#include "VavirAzozuzOda/harness/UndeliveredDestinations.h"
#include "VavirAzozuzOda/log/VTLog.h"
#include "platform/foundation/RegularFileRead.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

namespace divezuz {

namespace {

const VTLog& harnessLog() {
    static const VTLog instance("harness");
    return instance;
}

std::chrono::nanoseconds after(double seconds) {
    // Loaded scenarios hold no longer times; one built in code must not overflow the conversion either.
    if (!(seconds > 0)) return std::chrono::nanoseconds(0);
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::min(seconds, Scenario::maxSeconds) * 1e9));
}

/// A certificate file is a few kilobytes; a larger one is not one.
constexpr std::size_t maxCertificateBytes = 1 << 20;

std::expected<Bytes, std::string> readCertificate(const std::string& path) {
    auto read = readRegularFile(path, maxCertificateBytes);
    if (!read) {
        switch (read.error().kind) {
        case FileReadError::Kind::notRegular:
            return std::unexpected(std::string("it is not a regular file, which a certificate is"));
        case FileReadError::Kind::tooLarge:
            return std::unexpected(std::string("it is too large to be one"));
        case FileReadError::Kind::missing:
        case FileReadError::Kind::failed:
            return std::unexpected(read.error().message());
        }
    }
    if (read->empty()) return std::unexpected(std::string("it is empty"));
    return Bytes(read->begin(), read->end());
}

} // namespace

std::expected<void, std::string> EngineScenarioTarget::goLive(SessionConfig config,
                                                              const std::optional<Bytes>& trustedCertificate,
                                                              std::shared_ptr<StreamSession>& session) {
    session = StreamSession::make(engine_, std::move(config));
    if (trustedCertificate) {
        // The test servers run on loopback: their certificate is trusted there only, as the one anchor.
        auto options = session->options();
        options.trustedLoopbackCertificateDER = trustedCertificate;
        session->setOptions(std::move(options));
    }
    if (auto started = session->start(); !started) {
        // What did start stays running otherwise; a failed run leaves nothing live behind.
        session->stop();
        return std::unexpected(started.error().message());
    }
    return {};
}

void EngineScenarioTarget::stop(const std::shared_ptr<StreamSession>& session,
                                StreamSession::StopCompletion completion) {
    session->stop(std::move(completion));
}

CompositorStats EngineScenarioTarget::compositorStats() const {
    return engine_.compositor.stats();
}

std::int64_t EngineScenarioTarget::mixerBlocks() const {
    return engine_.mixer.blocksRendered();
}

std::int64_t EngineScenarioTarget::soundLostFrames() const {
    return engine_.mixer.lateFrames();
}

std::shared_ptr<ScenarioRunner> ScenarioRunner::make(Scenario scenario,
                                                     std::shared_ptr<ScenarioTarget> target) {
    return std::shared_ptr<ScenarioRunner>(new ScenarioRunner(std::move(scenario), std::move(target)));
}

ScenarioRunner::ScenarioRunner(Scenario scenario, std::shared_ptr<ScenarioTarget> target)
    : scenario_(std::move(scenario)), target_(std::move(target)) {
    if (!scenario_.statsFile) return;
    auto opened = StatsRecorder::open(*scenario_.statsFile);
    if (opened)
        recorder_ = std::move(*opened);
    else
        // The run goes on without statistics; its host says so.
        result_.statsFailure = fmt::format("could not be opened: {}", opened.error());
}

std::shared_ptr<StreamSession> ScenarioRunner::session() const {
    std::shared_ptr<StreamSession> s;
    const_cast<SerialQueue&>(queue_).sync([&] { s = session_; });
    return s;
}

void ScenarioRunner::run(Completion completion) {
    completion_ = std::move(completion);
    // The timers hold the runner weakly: a run that ended, or whose host let go of it, leaves nothing
    // waiting on its queue that keeps the runner, its session and its target's engine alive.
    std::weak_ptr<ScenarioRunner> weak = weak_from_this();
    queue_.asyncAfter(after(scenario_.goLiveAfter.value_or(1.0)), [weak] {
        if (auto self = weak.lock()) self->guarded([&] { self->goLive(); });
    });
}

double ScenarioRunner::sinceLive() const {
    if (!liveAt_) return 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - *liveAt_).count();
}

void ScenarioRunner::endEarly(std::string why) {
    queue_.async([self = shared_from_this(), why = std::move(why)] {
        if (self->ended_) return;
        self->result_.interruption = why;
        if (self->recorder_)
            self->recorder_->write({self->sinceLive(), "interrupted", {}, {}, {}, {}, why, {}});
        if (self->session_) return self->guarded([&] { self->end(); });
        // Not live yet: the go-live step finds the run over.
        self->fail(why);
    });
}

void ScenarioRunner::note(std::string event, std::string text) {
    queue_.async([self = shared_from_this(), event = std::move(event), text = std::move(text)] {
        if (self->recorder_) self->recorder_->write({self->sinceLive(), event, {}, {}, {}, {}, text, {}});
    });
}

void ScenarioRunner::goLive() {
    if (ended_) return;
    auto destinations = scenario_.sessionDestinations();
    if (!destinations) {
        // Name the destination: the parser's sentence alone does not say which address it means.
        std::string which;
        for (std::size_t i = 0; i < scenario_.destinations.size() && which.empty(); ++i) {
            const auto& d = scenario_.destinations[i];
            if (!RTMPEndpoint::parse(d.server, d.key))
                which = fmt::format("destinations[{}] “{}”: ", i, d.id);
        }
        return fail(which + destinations.error().message());
    }
    SessionConfig config(std::move(*destinations), scenario_.settings.value_or(EncodingSettings{}));
    config.canvas = scenario_.canvas.value_or(CanvasID::landscape);
    if (scenario_.recording) {
        config.recording =
            RecordingConfig{std::filesystem::absolute(scenario_.recording->folder),
                            config.canvas == CanvasID::vertical ? "scenario-vertical" : "scenario-landscape",
                            RecordingSettings{}};
    }
    std::optional<Bytes> certificate;
    if (scenario_.trustCert) {
        // Without it every TLS destination would fail its handshake, each on its own, for the whole run.
        auto read = readCertificate(*scenario_.trustCert);
        if (!read)
            return fail(fmt::format("The trusted certificate “{}” can’t be used: {}.", *scenario_.trustCert,
                                    read.error()));
        certificate = std::move(*read);
    }
    config.options.limits = SendQueue::Limits{1.5, 4'000'000};
    config.options.stallSeconds = scenario_.stallSeconds.value_or(3);
    config.options.reconnectAfterStallSeconds = scenario_.reconnectAfterStallSeconds.value_or(10);
    if (auto started = target_->goLive(std::move(config), certificate, session_); !started)
        return fail(started.error());
    liveAt_ = std::chrono::steady_clock::now();
    if (recorder_) {
        std::string note;
        for (const auto& p : session_->plan().profiles)
            note += (note.empty() ? "" : " | ") + p.summary();
        recorder_->write({0, "live", {}, {}, {}, {}, note, {}});
    }
    std::weak_ptr<ScenarioRunner> weak = weak_from_this();
    if (scenario_.impairments)
        for (std::size_t i = 0; i < scenario_.impairments->size(); ++i)
            queue_.asyncAfter(after((*scenario_.impairments)[i].at), [weak, i] {
                if (auto self = weak.lock()) self->guarded([&] { self->impair(i); });
            });
    timer_ = std::make_unique<RepeatingTimer>(queue_, std::chrono::seconds(1), [weak] {
        if (auto self = weak.lock()) self->guarded([&] { self->tick(); });
    });
    queue_.asyncAfter(after(scenario_.duration), [weak] {
        if (auto self = weak.lock()) self->guarded([&] { self->end(); });
    });
}

void ScenarioRunner::fail(const std::string& description) {
    ended_ = true;
    result_.failure = description;
    if (recorder_) {
        recorder_->write({0, "error", {}, {}, {}, {}, description, {}});
        recorder_->write({0, "scenario.done", {}, {}, {}, {}, std::string("error"), {}});
        // The log is whole when the host hears of the end, which may be the process's end too.
        recorder_->close();
    }
    if (auto completion = std::exchange(completion_, nullptr)) completion(false);
}

void ScenarioRunner::impair(std::size_t index) {
    // A command due after the end would impair a run that is over.
    if (ended_) return;
    const auto& impairment = (*scenario_.impairments)[index];
    ++impairmentsInFlight_;
    EdgeControl::send(impairment.port, impairment.cmd,
                      [self = shared_from_this(), index](std::optional<std::string> failure) {
                          self->queue_.async([self, index, failure = std::move(failure)] {
                              self->guarded([&] { self->impairmentSent(index, failure); });
                          });
                      });
    if (!recorder_) return;
    std::string text;
    for (const auto& [key, value] : impairment.cmd)
        text += (text.empty() ? "" : ", ") + fmt::format("\"{}\": {}", key, value.description());
    recorder_->write(
        {sinceLive(), "impairment", {}, {}, {}, {}, fmt::format("port {} [{}]", impairment.port, text), {}});
}

void ScenarioRunner::impairmentSent(std::size_t index, const std::optional<std::string>& failure) {
    --impairmentsInFlight_;
    if (failure) {
        auto lost = fmt::format("impairments[{}] was not delivered: {}.", index, *failure);
        harnessLog().error(lost);
        if (recorder_) recorder_->write({sinceLive(), "error", {}, {}, {}, {}, lost, {}});
        result_.impairmentsLost.push_back(std::move(lost));
    }
    if (impairmentsInFlight_ == 0)
        if (auto finish = std::exchange(finishWhenSent_, nullptr)) finish();
}

void ScenarioRunner::tick() {
    if (!session_ || !recorder_) return;
    recorder_->write({sinceLive(),
                      "stats",
                      session_->outputStats(),
                      session_->encoderStats(),
                      target_->compositorStats(),
                      target_->mixerBlocks(),
                      {},
                      {},
                      target_->soundLostFrames()});
}

template <typename Step> void ScenarioRunner::guarded(Step step) {
    try {
        step();
    } catch (const std::exception& e) {
        broke(e.what());
    } catch (...) {
        broke("an unknown error");
    }
}

void ScenarioRunner::broke(const std::string& what) {
    harnessLog().error(fmt::format("The scripted run broke off: {}", what));
    if (session_ && !stopping_) {
        // Live: stop what runs, as the end would, and let the host judge the run by the error.
        result_.error = what;
        if (recorder_) recorder_->write({sinceLive(), "error", {}, {}, {}, {}, what, {}});
        return guarded([&] { end(); });
    }
    // Not live, or the end itself broke: nothing else will complete the run.
    if (!completion_) return;
    if (session_) result_.error = what;
    fail(what);
}

void ScenarioRunner::end() {
    // The duration's end and an early end may both come; the first one ends the run.
    if (stopping_) return;
    stopping_ = true;
    ended_ = true;
    timer_.reset();
    tick();
    if (!session_) {
        if (auto completion = std::exchange(completion_, nullptr)) completion(false);
        return;
    }
    // Judged once they ended: what an output still holds at the stop goes out after it, and a short
    // run's media may reach the ingest only then.
    auto outputs = session_->outputs();
    auto encoders = session_->encoderStats();
    target_->stop(session_, [self = shared_from_this(), session = session_, outputs = std::move(outputs),
                             encoders = std::move(encoders)](std::vector<std::filesystem::path> files) {
        session->whenStopsFinished([self, outputs, encoders, files = std::move(files)] {
            self->queue_.async([self, outputs, encoders, files] {
                self->guarded([&] { self->finished(outputs, encoders, files); });
            });
        });
    });
}

void ScenarioRunner::finished(const std::map<std::string, std::shared_ptr<RTMPOutput>>& outputs,
                              const std::vector<EncoderStats>& encoders,
                              const std::vector<std::filesystem::path>& files) {
    // A send still under way ends within its 2 s; the report says how it went.
    if (impairmentsInFlight_ > 0) {
        finishWhenSent_ = [this, outputs, encoders, files] { finished(outputs, encoders, files); };
        return;
    }
    std::vector<OutputStats> ended;
    for (const auto& [id, output] : outputs)
        ended.push_back(output->stats());
    std::stable_sort(ended.begin(), ended.end(),
                     [](const auto& l, const auto& r) { return l.name < r.name; });
    result_.outputs = ended;
    result_.files = files;
    result_.encoders = encoders;
    for (const auto& [destination, assignment] : session_->plan().assignments)
        result_.encodeIDs[destination] = assignment.video;
    result_.clips = target_->replayClips();
    if (recorder_) {
        // Said before the last line, which readers take as the run's end.
        for (auto& sentence : undeliveredDestinations(ended, encoders, result_.encodeIDs))
            recorder_->write({sinceLive(), "undelivered", {}, {}, {}, {}, std::move(sentence), {}});
        // Every file the run wrote, so that whoever reads the log finds each of them.
        std::vector<std::string> paths;
        for (const auto& f : files)
            paths.push_back(f.string());
        for (const auto& f : result_.clips)
            paths.push_back(f.string());
        recorder_->write({sinceLive(),
                          "scenario.done",
                          std::move(ended),
                          encoders,
                          target_->compositorStats(),
                          {},
                          {},
                          std::move(paths)});
        recorder_->close();
        if (auto failure = recorder_->failure())
            result_.statsFailure = fmt::format("is missing lines: {}", *failure);
    }
    if (auto completion = std::exchange(completion_, nullptr)) completion(true);
}

} // namespace divezuz
