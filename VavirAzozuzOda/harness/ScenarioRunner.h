#pragma once
/// Runs one scenario against a running engine: goes live after the start delay, sends the timed
/// impairments, logs statistics every second, stops when the time is up and reports how it went.

#include "VavirAzozuzOda/harness/Scenario.h"
#include "VavirAzozuzOda/harness/StatsRecorder.h"
#include "VavirAzozuzOda/session/SessionEngine.h"
#include "VavirAzozuzOda/session/StreamSession.h"
#include "platform/dispatch/RepeatingTimer.h"
#include "platform/dispatch/SerialQueue.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {

/// What the runner goes live on; tests and hosts may supply their own. Called on the runner's queue.
class ScenarioTarget {
public:
    virtual ~ScenarioTarget() = default;
    /// Makes the run's session and starts it. `session` is set as soon as a session exists, also when
    /// its start then fails; a failed start leaves nothing running. The error is the text the log keeps.
    /// `trustedCertificate` is the loopback test servers' own certificate, when the scenario names one.
    virtual std::expected<void, std::string> goLive(SessionConfig config,
                                                    const std::optional<Bytes>& trustedCertificate,
                                                    std::shared_ptr<StreamSession>& session) = 0;
    /// Stops everything the run started; `completion` gets the recorded files once, on any thread.
    virtual void stop(const std::shared_ptr<StreamSession>& session,
                      StreamSession::StopCompletion completion) = 0;
    virtual CompositorStats compositorStats() const = 0;
    virtual std::int64_t mixerBlocks() const = 0;
    /// Sound the mixer had to leave out because it came after its time, in frames.
    virtual std::int64_t soundLostFrames() const = 0;
    /// The replay clips the run saved, once the stop's completion has run; any thread.
    virtual std::vector<std::filesystem::path> replayClips() const { return {}; }
};

/// A session on the engine's compositor, mixer and fan-out.
class EngineScenarioTarget final : public ScenarioTarget {
public:
    explicit EngineScenarioTarget(SessionEngine engine) : engine_(engine) {}
    std::expected<void, std::string> goLive(SessionConfig config,
                                            const std::optional<Bytes>& trustedCertificate,
                                            std::shared_ptr<StreamSession>& session) override;
    void stop(const std::shared_ptr<StreamSession>& session,
              StreamSession::StopCompletion completion) override;
    CompositorStats compositorStats() const override;
    std::int64_t mixerBlocks() const override;
    std::int64_t soundLostFrames() const override;

private:
    SessionEngine engine_;
};

/// One runner serves one run; everything but the final report runs on the queue "scenario.runner".
class ScenarioRunner : public std::enable_shared_from_this<ScenarioRunner> {
public:
    using Completion = std::function<void(bool)>;

    /// How the run went, complete when the completion runs (read it after that).
    struct Result {
        /// Why the run never went live: a sentence for people.
        std::optional<std::string> failure = std::nullopt;
        /// Why it ended before its time, if it did.
        std::optional<std::string> interruption = std::nullopt;
        /// An error that broke off the live run (an exception in one of its steps).
        std::optional<std::string> error = std::nullopt;
        /// The outputs as they ended, once each had sent what it held at the stop and closed.
        std::vector<OutputStats> outputs = {};
        /// The video encodes as they were at the stop, and which of them each destination (by id) got.
        std::vector<EncoderStats> encoders = {};
        std::map<std::string, std::string> encodeIDs = {};
        /// The recordings.
        std::vector<std::filesystem::path> files = {};
        /// The replay clips saved during the run.
        std::vector<std::filesystem::path> clips = {};
        /// What became of the statistics log when it is not whole ("could not be opened: …", "is missing
        /// lines: No space left on device"); a reader that went away costs lines without this.
        std::optional<std::string> statsFailure = std::nullopt;
        /// Each impairment that did not reach its listener, said as a sentence: a run whose drop never
        /// happened proves nothing the drop was there for.
        std::vector<std::string> impairmentsLost = {};
    };

    static std::shared_ptr<ScenarioRunner> make(Scenario scenario, std::shared_ptr<ScenarioTarget> target);
    /// Returns at once. The completion runs exactly once: true after a normal end (session stopped,
    /// last record written, log closed), false when the run never went live. The caller keeps the
    /// runner until then: the run's own timers do not.
    void run(Completion completion);

    const Scenario& scenario() const { return scenario_; }
    /// The session of the run once it exists.
    std::shared_ptr<StreamSession> session() const;

    /// Ends the run now, as its duration would (session stopped, last record written); before it went
    /// live, the run ends without going live. `why` goes to the log. Callable from any thread; once.
    void endEarly(std::string why);
    /// Adds a line `event` with `note` to the statistics log, if there is one. Any thread.
    void note(std::string event, std::string text);
    /// Only after the completion ran.
    const Result& result() const { return result_; }

private:
    ScenarioRunner(Scenario scenario, std::shared_ptr<ScenarioTarget> target);
    void goLive();
    void fail(const std::string& description);
    /// Runs one step of the run; an exception in it ends the run with its message instead of leaving
    /// the host waiting for a completion that never comes.
    template <typename Step> void guarded(Step step);
    void broke(const std::string& what);
    /// The end's last part, once the session stopped and its outputs finished.
    void finished(const std::map<std::string, std::shared_ptr<RTMPOutput>>& outputs,
                  const std::vector<EncoderStats>& encoders, const std::vector<std::filesystem::path>& files);
    void impair(std::size_t index);
    void impairmentSent(std::size_t index, const std::optional<std::string>& failure);
    void tick();
    void end();
    double sinceLive() const;

    const Scenario scenario_;
    const std::shared_ptr<ScenarioTarget> target_;
    std::unique_ptr<StatsRecorder> recorder_;
    SerialQueue queue_{"scenario.runner"};
    // All on `queue_`.
    std::shared_ptr<StreamSession> session_;
    std::optional<std::chrono::steady_clock::time_point> liveAt_;
    std::unique_ptr<RepeatingTimer> timer_;
    bool ended_ = false;
    bool stopping_ = false;
    /// Impairments sent whose outcome is not known yet; the run's report waits for them.
    int impairmentsInFlight_ = 0;
    std::function<void()> finishWhenSent_;
    Completion completion_;
    // Written on `queue_` (and by the last stop report) before the completion runs.
    Result result_;
};

} // namespace divezuz
