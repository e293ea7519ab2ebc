#pragma once
/// The single owner of the live media graph: the compositor, the mixer with the stinger sound, the
/// packet fan-out, one host-time origin for all of them, and the table of live sources built from a
/// scene collection's descriptors through a source factory.

#include "VavirAzozuzOda/audio/AudioMixer.h"
#include "VavirAzozuzOda/audio/StingerAudioSource.h"
#include "VavirAzozuzOda/compositor/Compositor.h"
#include "VavirAzozuzOda/encoding/PacketFanout.h"
#include "VavirAzozuzOda/engine/LiveSourceIdentity.h"
#include "VavirAzozuzOda/engine/PreparedStingers.h"
#include "VavirAzozuzOda/model/SceneCollection.h"
#include "VavirAzozuzOda/sources/SourceFactory.h"
#include "platform/dispatch/ThreadAnnotations.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

namespace divezuz {

class MediaEngine : public std::enable_shared_from_this<MediaEngine> {
public:
    struct Live {
        std::unordered_map<Uuid, std::shared_ptr<VideoSource>> video;
        /// The same object as the video source when a source produces both.
        std::unordered_map<Uuid, std::shared_ptr<AudioSource>> audio;
        /// What each entry was last reconciled with; also ids without a live source.
        std::unordered_map<Uuid, SourceDescriptor> descriptors;
    };

    /// Tests pass their own render clock and the CPU renderer.
    static std::shared_ptr<MediaEngine>
    make(std::shared_ptr<const SourceFactory> factory,
         std::shared_ptr<RenderClock> clock = RenderClock::host(),
         ImageContext::Renderer renderer = ImageContext::Renderer::automatic);
    ~MediaEngine();
    MediaEngine(const MediaEngine&) = delete;
    MediaEngine& operator=(const MediaEngine&) = delete;

    Compositor& compositor() { return *compositor_; }
    AudioMixer& mixer() { return *mixer_; }
    PacketFanout& fanout() { return *fanout_; }
    const std::shared_ptr<StingerAudioSource>& stingerAudio() const { return stingerAudio_; }
    std::uint64_t originTicks() const { return originTicks_; }
    MediaTime origin() const;

    std::shared_ptr<const SourceFactory> factory() const;
    void setFactory(std::shared_ptr<const SourceFactory> factory);
    FileResolver resolveFile() const;
    void setResolveFile(FileResolver resolve);
    /// How stinger files are loaded; by default their video and sound with FFmpeg.
    void setStingerPrepare(StingerPrepare prepare);

    void start();
    /// Stops compositor and mixer, then every live source; the live table stays.
    void stop();
    void configureCanvas(CanvasID canvas, const CanvasConfig& config);
    double transitionSeconds() const;
    /// Clamped to 0…2 by the compositor.
    void setTransitionSeconds(double seconds);

    /// Brings the live sources, the mixer and the compositor into line with `collection`.
    void apply(const SceneCollection& collection,
               const std::optional<TransitionSpec>& transition = std::nullopt);
    /// Recreates one source, then applies `collection` again.
    void reload(const Uuid& id, const SceneCollection& collection);
    /// An audio-only change of one source, without a full apply.
    void updateAudio(const SourceDescriptor& descriptor);

    std::shared_ptr<VideoSource> videoSource(const Uuid& id) const;
    std::shared_ptr<AudioSource> audioSource(const Uuid& id) const;
    /// The on-air length of a loaded stinger; none while it is not loaded.
    std::optional<double> stingerDuration(const FileRef& ref) const;
    /// The stingers last handed to the compositor's side.
    StingerPlayers stingers() const { return published_.current(); }
    /// Waits until every stinger load started so far has finished. For tests.
    void waitForStingerLoads();
    /// How many times the mixer's activity was set. For tests.
    int activityUpdates() const;

private:
    MediaEngine(std::shared_ptr<const SourceFactory> factory, std::shared_ptr<RenderClock> clock,
                ImageContext::Renderer renderer);

    struct StopLists {
        std::vector<std::shared_ptr<VideoSource>> stopVideo;
        std::vector<std::shared_ptr<AudioSource>> stopAudio;
        std::vector<Uuid> dropStrips;
        std::vector<std::shared_ptr<VideoSource>> startVideo;
        std::vector<std::shared_ptr<AudioSource>> startAudio;
    };
    StopLists reconcile(const SceneCollection& collection);
    void prepareStingers(const std::vector<TransitionSpec>& specs);
    void loadStinger(const FileRef& ref);
    void publishStingers();
    void updateActivity(const SceneCollection& collection, const std::optional<TransitionInfo>& before,
                        bool newStrips = false);

    std::unique_ptr<Compositor> compositor_;
    std::unique_ptr<AudioMixer> mixer_;
    std::unique_ptr<PacketFanout> fanout_;
    std::shared_ptr<StingerAudioSource> stingerAudio_;
    std::uint64_t originTicks_ = 0;

    mutable Mutex configMutex_;
    std::shared_ptr<const SourceFactory> factory_ GUARDED_BY(configMutex_);
    FileResolver resolveFile_ GUARDED_BY(configMutex_);
    StingerPrepare prepare_ GUARDED_BY(configMutex_);

    mutable Mutex liveMutex_;
    Live live_ GUARDED_BY(liveMutex_);

    struct StingerState {
        StingerPlayers players;
        std::set<std::string> loading;
        std::uint64_t version = 0;
        int inFlight = 0;
    };
    mutable Mutex stingerMutex_;
    std::condition_variable stingerIdle_;
    StingerState stingerState_ GUARDED_BY(stingerMutex_);
    PublishedStingers published_;

    mutable Mutex activityMutex_;
    std::optional<std::pair<std::set<Uuid>, std::set<Uuid>>> activeAudio_ GUARDED_BY(activityMutex_);
    int activityUpdates_ GUARDED_BY(activityMutex_) = 0;
};

} // namespace divezuz
