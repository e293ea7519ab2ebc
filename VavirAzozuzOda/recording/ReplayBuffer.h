#pragma once
/// Keeps the last seconds of a session's encoded video and audio in memory, trimmed a group of pictures
/// at a time, and saves them as a clip on demand.

#include "VavirAzozuzOda/encoding/PacketSink.h"
#include "VavirAzozuzOda/log/VTLog.h"
#include "VavirAzozuzOda/recording/PacketRing.h"
#include "VavirAzozuzOda/recording/RecordedAudioTrack.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace divezuz {

/// What a stream session keeps its replay buffer as.
class SessionReplay : public PacketSink {
public:
    /// Writes what is held now as a clip; nothing when there was nothing to save or writing failed.
    /// Blocks the caller until the file is written.
    virtual std::optional<std::filesystem::path> save(const std::filesystem::path& folder,
                                                      const std::string& baseName) = 0;
};

struct ReplayBufferConfig {
    /// Where the held video (and a clip) starts.
    enum class StartRule {
        coverAtLeast, ///< the newest key frame at or before the window start
        withinWindow, ///< the oldest key frame at or after it
    };
    /// Half a minute of replay in at most 512 MiB of held packets.
    static constexpr double defaultSeconds = 30;
    static constexpr std::int64_t defaultMaxBytes = 536'870'912;

    ReplayBufferConfig(TrackID videoTrack, std::vector<RecordedAudioTrack> audioTracks, double seconds,
                       std::int64_t maxBytes, StartRule startRule);
    /// The default window and memory limit, covering at least the whole window.
    ReplayBufferConfig(TrackID videoTrack, std::vector<RecordedAudioTrack> audioTracks)
        : ReplayBufferConfig(std::move(videoTrack), std::move(audioTracks), defaultSeconds, defaultMaxBytes,
                             StartRule::coverAtLeast) {}

    TrackID videoTrack;
    std::vector<RecordedAudioTrack> audioTracks; ///< at most six
    double seconds = defaultSeconds;
    std::int64_t maxBytes = defaultMaxBytes;
    StartRule startRule = StartRule::coverAtLeast;
    bool operator==(const ReplayBufferConfig&) const = default;
};
std::string_view toString(ReplayBufferConfig::StartRule rule);
std::optional<ReplayBufferConfig::StartRule> replayStartRuleFromString(std::string_view text);

struct ReplayBufferStats {
    std::int64_t memoryBytes = 0;
    double heldSeconds = 0;
    int videoPackets = 0;
    int audioPackets = 0;
    int keyframes = 0;
    int savedClips = 0;
    bool operator==(const ReplayBufferStats&) const = default;
};

/// `enqueue` comes from encoder threads and the audio pump at once; the lock is held only for work in
/// memory, never while a clip is written.
class ReplayBuffer final : public SessionReplay {
public:
    /// The memory a default buffer may use, in the cost units of `cost`.
    static constexpr std::int64_t defaultMaxBytes = ReplayBufferConfig::defaultMaxBytes;

    ReplayBuffer(std::string id, ReplayBufferConfig config);

    std::string sinkID() const override { return id_; }
    void enqueue(const std::shared_ptr<const EncodedPacket>& packet) override;
    std::optional<std::filesystem::path> save(const std::filesystem::path& folder,
                                              const std::string& baseName) override;

    ReplayBufferStats stats() const;
    std::int64_t memoryBytes() const;
    void clear();
    const ReplayBufferConfig& config() const { return config_; }
    /// Data, sample bytes and a fixed allowance for bookkeeping.
    static std::int64_t cost(const EncodedPacket& packet);

private:
    struct Store {
        PacketRing video;
        std::vector<std::size_t> keyframes; ///< absolute indices into `video`
        std::vector<PacketRing> audio;
        std::int64_t bytes = 0;
    };
    struct Selection {
        std::vector<PacketRing::Ref> video;
        std::vector<std::vector<PacketRing::Ref>> audio;
        MediaTime start;
    };
    void dropOldestGOP();
    std::optional<Selection> select() const;

    const std::string id_;
    const ReplayBufferConfig config_;
    std::unordered_map<TrackID, std::size_t> audioIndex_;
    mutable std::mutex lock_;
    Store store_;
    std::atomic<int> saves_{0};
    VTLog log_{"replay"};
};

} // namespace divezuz
