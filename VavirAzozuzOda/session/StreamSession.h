#pragma once
/// Everything that runs while the studio is live: one RTMP output per destination, the recording and
/// the replay buffer, over the shared encodes of its `EncoderSlots`, and the statistics of all of them.
#include "VavirAzozuzOda/encoding/EncodingPlan.h"
#include "VavirAzozuzOda/encoding/EncodingSettings.h"
#include "VavirAzozuzOda/output/OutputStats.h"
#include "VavirAzozuzOda/output/RTMPOutput.h"
#include "VavirAzozuzOda/recording/ReplayBuffer.h"
#include "VavirAzozuzOda/recording/SessionRecorder.h"
#include "VavirAzozuzOda/session/EncoderSlots.h"
#include "VavirAzozuzOda/session/EncoderStats.h"
#include "VavirAzozuzOda/session/RecorderGate.h"
#include "VavirAzozuzOda/session/SessionConfiguration.h"
#include "VavirAzozuzOda/session/SessionEngine.h"
#include "VavirAzozuzOda/session/SessionError.h"
#include "VavirAzozuzOda/session/StopInstant.h"
#include "platform/dispatch/ThreadAnnotations.h"
#include "platform/foundation/Date.h"
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace divezuz {

/// Callers (the application model, the scenario runner) may use any thread; every operation takes the
/// session's recursive lock. Frame handlers and packet callbacks never take it.
class StreamSession : public std::enable_shared_from_this<StreamSession> {
public:
    using AudioEncode = EncoderSlots::AudioEncode;
    /// Receives the files a stop finished.
    using StopCompletion = std::function<void(std::vector<std::filesystem::path>)>;
    using RecorderFactory = std::function<std::shared_ptr<SessionRecorder>(const RecorderSpec&)>;
    using ReplayFactory = std::function<std::shared_ptr<SessionReplay>(
        double seconds, const TrackID& video, const std::vector<RecordedAudioTrack>& audio)>;
    /// A stopped recording or output keeps listening until each of its tracks has handed over what
    /// lies before the stop. Encodes that go on running get this long to do so; then the encodes only
    /// it held are flushed into it.
    static constexpr double recordingGrace = 0.5;
    /// The most a stopped consumer waits for an encode others still hold (one whose frames stopped).
    static constexpr double tailLimit = 3.0;

    /// The application model's session: its settings, its canvas, its output tuning.
    static std::shared_ptr<StreamSession> make(SessionEngine engine, EncodingSettings settings,
                                               CanvasID canvas, SessionOptions options = {});
    /// The scenario runner's session, run by `start()`.
    static std::shared_ptr<StreamSession> make(SessionEngine engine, SessionConfig config);
    /// Ends the threads of the outputs still running: they stop at once.
    ~StreamSession();
    StreamSession(const StreamSession&) = delete;
    StreamSession& operator=(const StreamSession&) = delete;

    /// Runs the config: its destinations, then the local encode it may ask for.
    std::expected<void, SessionError> start();
    /// Goes live on the destinations; does nothing while any output exists.
    std::expected<void, SessionError> startStreaming(const std::vector<SessionDestination>& destinations);
    /// Stops every output; their last statistics sorted by name.
    std::vector<OutputStats> stopStreaming();
    void stopOutput(const std::string& id);
    void restartOutput(const std::string& id);
    /// Stops everything; returns at once. The completion runs once, on another thread, after every
    /// encode is torn down.
    void stop(StopCompletion completion = {});
    /// Runs `then` once every output and recording stopped so far has handed over its tail and closed
    /// (an output's statistics are final then); at once on a worker when none is finishing.
    void whenStopsFinished(std::function<void()> then);

    // Recording and the replay buffer.
    /// A second start while recording is ignored.
    std::expected<void, SessionError> startRecording(const RecordingConfig& config);
    /// Returns at once; the completion gets the recording's files later on another thread (at once,
    /// with none, when nothing was recording).
    void stopRecording(StopCompletion completion = {});
    void pauseRecording();
    void resumeRecording();
    std::expected<void, SessionError> startReplayBuffer(const ReplayConfig& config);
    /// Discards what the buffer holds.
    void stopReplayBuffer();
    /// Writes the buffer as a clip; blocks the caller (never the session) until the file is written.
    std::optional<std::filesystem::path> saveReplay(const std::filesystem::path& folder,
                                                    const std::string& name);

    /// Lets go of the engine at once, for a quit whose stop did not finish in time: nothing of the
    /// session reaches the engine's compositor, mixer or fan-out any more, so the engine may be freed
    /// while the stop still runs. The stop completes as usual; what is still encoded reaches nobody.
    /// Outputs still waiting for their tail stop at once (what they hold still goes out) and their
    /// threads end before this returns, so none is left running into the process's exit.
    void abandon();

    bool isStreaming() const;
    bool isActive() const;
    bool isRecording() const;
    bool isRecordingPaused() const;
    /// Recording, and no video key frame has reached the recorder yet.
    bool isRecordingWaitingForVideo() const;
    bool isReplayActive() const;
    std::int64_t recordingBytes() const;
    std::optional<Date> recordingSince() const;
    std::optional<ReplayConfig> replayConfig() const;
    RecorderFactory makeRecorder() const;
    void setMakeRecorder(RecorderFactory factory);
    ReplayFactory makeReplay() const;
    /// An empty factory: this build offers no replay buffer.
    void setMakeReplay(ReplayFactory factory);
    /// What the session records through now; for tests and statistics.
    std::shared_ptr<RecorderGate> recorder() const;
    std::shared_ptr<SessionReplay> replay() const;
    std::map<std::string, std::shared_ptr<RTMPOutput>> outputs() const;
    EncodingPlan plan() const;
    std::vector<std::string> destinationIDs() const;
    std::optional<Date> startedAt() const;
    std::optional<Date> streamingSince() const;
    const EncodingSettings& settings() const { return settings_; }
    CanvasID canvas() const { return canvas_; }
    SessionOptions options() const;
    void setOptions(SessionOptions options);
    const std::string& id() const { return id_; }
    const SessionConfig& config() const { return config_; }

    // Statistics.
    std::vector<OutputStats> outputStats() const;
    std::vector<EncoderStats> encoderStats() const;
    std::vector<AudioEncode> audioEncodes() const;
    double uploadBudgetMbps() const;

    /// The shared encodes; callers outside the session's own operations hold nothing else of it.
    EncoderSlots& encoderSlots() const { return *slots_; }
    /// What the session makes its outputs with; tests replace it (the encoders: see `encoderSlots()`).
    void setOutputEnvironment(RTMPOutput::Environment environment);

private:
    StreamSession(SessionEngine engine, EncodingSettings settings, CanvasID canvas, SessionOptions options,
                  SessionConfig config);
    void stopOutputsLocked() REQUIRES(lock_);
    /// The stream's own encode when one has the canvas's size (the best bitrate), else the local one.
    EncodingProfile reusedVideoProfile() const REQUIRES(lock_);
    std::expected<std::vector<RecordedAudioTrack>, SessionError>
    acquireRecordedTracks(const TrackMask& mask, int audioKbps, const std::string& user);
    /// Ends a recording once its tracks have handed over their tail: its slots released, out of the
    /// fan-out, its files finished.
    void finishRecorder(std::shared_ptr<RecorderGate> gate, std::string user, StopCompletion completion)
        REQUIRES(lock_);
    /// Runs `then` on the worker pool once every track of `stop` has reached it (see `recordingGrace`),
    /// with `user`'s encodes released; counts as finishing until `tailEnded`.
    void awaitTail(std::shared_ptr<StopInstant> stop, std::string user, std::function<void()> then)
        REQUIRES(lock_);
    void tailEnded();
    /// Into and out of the engine's fan-out, unless the session was abandoned.
    void addSink(std::shared_ptr<PacketSink> sink) REQUIRES(lock_);
    void removeSink(const std::string& id) REQUIRES(lock_);
    void finishingEnded();
    /// Stops `output` and ends its queue's thread once the stop has run there (its connection closes on
    /// the network thread). Never from the output's own queue.
    void retire(const std::shared_ptr<RTMPOutput>& output);

    const SessionEngine engine_;
    const EncodingSettings settings_;
    const CanvasID canvas_;
    SessionOptions options_ GUARDED_BY(lock_);
    const std::string id_;
    const SessionConfig config_;
    /// Recursive: operations call each other.
    mutable RecursiveMutex lock_;
    const std::shared_ptr<EncoderSlots> slots_;
    int finishingRuns_ GUARDED_BY(lock_) = 0;
    bool detached_ GUARDED_BY(lock_) = false;
    /// Runs once no recording is finishing any more.
    std::vector<std::function<void()>> afterFinishing_;
    std::shared_ptr<RecorderGate> recorder_;
    std::shared_ptr<SessionReplay> replay_;
    std::optional<ReplayConfig> replayConfig_;
    std::optional<Date> recordingSince_;
    RecorderFactory makeRecorder_;
    ReplayFactory makeReplay_;
    std::string recordUser_ = "rec";
    std::string replayUser_ = "replay";
    std::map<std::string, std::shared_ptr<RTMPOutput>> outputs_ GUARDED_BY(lock_);
    /// Every output this session started whose thread has not ended yet, also one whose tail is still
    /// awaited. The session made their queues and owns their threads: an output let go on its own queue
    /// would leave its thread to nobody, still running when the process's statics go.
    std::vector<std::shared_ptr<RTMPOutput>> running_ GUARDED_BY(lock_);
    /// What the fan-out holds for each output, and the slot user it holds its encodes as.
    struct Publishing {
        std::shared_ptr<OutputGate> gate;
        std::string user;
    };
    std::map<std::string, Publishing> publishing_ GUARDED_BY(lock_);
    EncodingPlan plan_ GUARDED_BY(lock_);
    std::vector<std::string> destinationIDs_ GUARDED_BY(lock_);
    std::optional<Date> startedAt_ GUARDED_BY(lock_);
    std::optional<Date> streamingSince_ GUARDED_BY(lock_);
    RTMPOutput::Environment outputEnvironment_ GUARDED_BY(lock_);
};

} // namespace divezuz
