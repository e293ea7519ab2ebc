#pragma once
/// The simplest recorder: one video and one audio track of encoded packets into a single MP4 file,
/// started at the first video key frame once an audio packet has followed it.

#include "VavirAzozuzOda/encoding/PacketSink.h"
#include "VavirAzozuzOda/recording/MovieFileWriter.h"
#include "platform/dispatch/SerialQueue.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace divezuz {

/// `enqueue` may come from any thread; all writing happens on the queue "recording.<id>".
class RecordingOutput final : public PacketSink, public std::enable_shared_from_this<RecordingOutput> {
public:
    struct Written {
        int video = 0;
        int audio = 0;
        int dropped = 0;
        bool operator==(const Written&) const = default;
    };
    static constexpr std::size_t maxPending = 600;

    static std::shared_ptr<RecordingOutput> make(std::string id, std::filesystem::path url,
                                                 TrackID videoTrack, TrackID audioTrack);
    std::string sinkID() const override { return id_; }
    void enqueue(const std::shared_ptr<const EncodedPacket>& packet) override;
    /// The completion gets the file once it is complete, nothing when there is none; on a writer thread.
    void finish(std::function<void(std::optional<std::filesystem::path>)> completion);

    const std::filesystem::path& url() const { return url_; }
    const TrackID& videoTrack() const { return videoTrack_; }
    const TrackID& audioTrack() const { return audioTrack_; }
    std::optional<std::string> error() const;
    Written written() const;
    /// Packets waiting for the file to start; for tests.
    std::size_t pendingCount();

private:
    using PacketRef = std::shared_ptr<const EncodedPacket>;
    RecordingOutput(std::string id, std::filesystem::path url, TrackID videoTrack, TrackID audioTrack);
    void handle(const PacketRef& packet);
    void tryStart();
    void append(const PacketRef& packet);
    void failStart(std::string message);

    const std::string id_;
    const std::filesystem::path url_;
    const TrackID videoTrack_;
    const TrackID audioTrack_;
    SerialQueue queue_;
    std::unique_ptr<MovieFileWriter> writer_;
    std::optional<int> videoInput_;
    std::optional<int> audioInput_;
    bool started_ = false;
    bool finished_ = false;
    std::deque<PacketRef> pending_;
    MediaTime firstPTS_ = MediaTime::invalid();
    mutable std::mutex lock_; ///< guards `written_` and `error_`
    Written written_;
    std::optional<std::string> error_;
};

} // namespace divezuz
