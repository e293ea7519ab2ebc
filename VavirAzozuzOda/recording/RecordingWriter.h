#pragma once
/// Writes one session's encoded video track and up to six audio tracks into MP4 or QuickTime part files
/// without re-encoding: waits for a key frame and the audio formats, follows pause and resume, splits
/// into numbered parts, and keeps the files readable if the program dies.

#include "VavirAzozuzOda/log/VTLog.h"
#include "VavirAzozuzOda/recording/MovieFileWriter.h"
#include "VavirAzozuzOda/recording/RecordedAudioTrack.h"
#include "VavirAzozuzOda/recording/RecordingContainer.h"
#include "VavirAzozuzOda/recording/SessionRecorder.h"
#include "VavirAzozuzOda/recording/SplitPolicy.h"
#include "platform/dispatch/RepeatingTimer.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/ThreadAnnotations.h"

#include <atomic>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace divezuz {

struct RecordingWriterConfig {
    RecordingWriterConfig(std::filesystem::path folder, std::string baseName, RecordingContainer container,
                          TrackID videoTrack, std::vector<RecordedAudioTrack> audioTracks,
                          double fragmentSeconds = 2, SplitPolicy split = SplitPolicy::never());

    std::filesystem::path folder;
    std::string baseName;
    RecordingContainer container;
    TrackID videoTrack;
    std::vector<RecordedAudioTrack> audioTracks; ///< at most six
    double fragmentSeconds;                      ///< fragment length and fsync period (floors 0.5 s and 1 s)
    SplitPolicy split;
};

struct RecordingWriterStats {
    std::int64_t bytesWritten = 0;
    double secondsWritten = 0;
    int parts = 0;
    int droppedPackets = 0;
    bool isPaused = false;
    std::filesystem::path currentURL;
    bool isRecording = false;
    bool isFinished = false;
    std::vector<TrackID> missingAudioTracks;
    std::optional<std::string> lastError;

    bool operator==(const RecordingWriterStats&) const = default;
};

/// Any thread may call the public operations; everything about the files happens on the writer's
/// serial queue "recording.writer.<id>", the periodic flush to the device on "recording.fsync.<id>".
class RecordingWriter final : public SessionRecorder, public std::enable_shared_from_this<RecordingWriter> {
public:
    static constexpr int maxAudioTracks = 6;
    /// A disk that stalls lets at most this much of the recording wait in memory to be written; past it
    /// the recording fails at once, saying so, and its files keep what came before.
    static constexpr double maxBacklogSeconds = 20;

    /// Creates the folder (errors are ignored: opening the first file reports them).
    static std::shared_ptr<RecordingWriter> make(std::string id, RecordingWriterConfig config);
    ~RecordingWriter() override;

    std::string sinkID() const override { return id_; }
    void enqueue(const std::shared_ptr<const EncodedPacket>& packet) override;
    void pause() override;
    void resume() override;
    bool isPaused() const override;
    /// Closes every file; the completion runs on a worker thread with the files that exist.
    void finish(FinishCompletion completion) override;
    /// Finishes and waits for the list.
    std::vector<std::filesystem::path> finishAndWait();
    std::int64_t bytesWritten() const override;
    std::optional<std::string> failure() const override;

    RecordingWriterStats stats() const;
    const RecordingWriterConfig& config() const { return config_; }
    const std::string& baseName() const { return baseName_; }

private:
    struct Part;
    struct AudioMode {
        enum class Kind { fresh, resync, normal };
        Kind kind = Kind::fresh;
        MediaTime target;
    };
    struct PauseState {
        enum class Kind { running, paused, resuming };
        Kind kind = Kind::running;
        MediaTime endHost;
        MediaTime anchor;
    };
    enum class Phase { waiting, recording, failed, finished };
    using PacketRef = std::shared_ptr<const EncodedPacket>;

    RecordingWriter(std::string id, RecordingWriterConfig config);

    // All on `queue_`.
    void handle(const PacketRef& packet, int lane);
    void waitingStep(const PacketRef& packet);
    void trimHeld();
    void tryStart();
    std::shared_ptr<Part> makePart(const PacketRef& first, MediaTime startHost);
    void closePart(Part& part);
    void fail(const std::string& message);
    void publishStats();
    void videoPath(const PacketRef& packet);
    void audioPath(const PacketRef& packet, int lane);
    void appendVideo(Part& part, const PacketRef& packet);
    void appendAudio(Part& part, int lane, const PacketRef& packet);
    void submit(Part& part, int input, const MediaSample& sample);
    void releaseAudioAhead(Part& part, bool all);
    void write(Part& part, int index, const MediaSample& sample);
    bool splitRule(const PacketRef& packet, bool atResume) const;
    void split(const PacketRef& packet, MediaTime startHost, MediaTime closeHost);
    bool offerToClosingParts(const PacketRef& packet, int lane);
    void closeInput(Part& part, int input);
    void finalizeReadyParts();
    void startSyncTimer();
    /// Fails the recording when its file has been taken away underneath it (deleted, or its folder
    /// removed): the recording would otherwise go on into nothing until the stop.
    void checkFileStillThere();
    /// Counts a packet posted to `queue_`; false when it would make the backlog longer than allowed.
    bool admitToBacklog(const EncodedPacket& packet);

    const std::string id_;
    const RecordingWriterConfig config_;
    std::string baseName_;
    SerialQueue queue_;
    SerialQueue syncQueue_;
    std::unordered_map<TrackID, int> audioIndex_;
    std::atomic<bool> accepting_{true};
    mutable std::mutex statsLock_;
    RecordingWriterStats stats_;
    /// The packets posted to `queue_` and not yet handled, and the media time they span.
    struct Backlog {
        std::size_t packets = 0;
        std::optional<MediaTime> handled; ///< the newest time handled, or the first posted
        std::optional<MediaTime> newest;
    };
    Mutex backlogLock_;
    Backlog backlog_ GUARDED_BY(backlogLock_);
    VTLog log_{"recording"};

    Phase phase_ = Phase::waiting;
    PauseState pauseState_;
    bool pausedBeforeStart_ = false;
    std::deque<PacketRef> held_;
    std::shared_ptr<Part> current_;
    std::vector<std::shared_ptr<Part>> closing_;
    std::vector<std::shared_ptr<Part>> retired_; ///< parts of a failed recording
    std::vector<std::filesystem::path> partURLs_;
    int nextPartNumber_ = 1;
    RecordingContainer container_;
    std::optional<VideoFormat> videoHint_;
    std::vector<std::optional<AudioFormat>> audioHints_;
    std::vector<bool> included_;
    double finishedSeconds_ = 0;
    std::int64_t bytes_ = 0;
    int dropped_ = 0;
    std::unique_ptr<RepeatingTimer> syncTimer_;
    std::vector<std::deque<PacketRef>> recentAudio_;
};

} // namespace divezuz
