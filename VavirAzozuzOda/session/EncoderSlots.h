#pragma once
/// The session's shared encodes: one video encode per distinct profile (however many destinations,
/// recordings and replay buffers use it) and one AAC encode per audio profile, each kept while any of
/// its users holds it; the compositor's frames routed into the video encodes, the mixer's track rings
/// into the AAC ones, and every packet into the engine's fan-out.

#include "VavirAzozuzOda/audio/AudioTrackReader.h"
#include "VavirAzozuzOda/compositor/CanvasConfig.h"
#include "VavirAzozuzOda/encoding/AACEncoder.h"
#include "VavirAzozuzOda/encoding/AudioTrackProfile.h"
#include "VavirAzozuzOda/encoding/EncodingProfile.h"
#include "VavirAzozuzOda/encoding/VideoEncoder.h"
#include "VavirAzozuzOda/model/CanvasID.h"
#include "VavirAzozuzOda/session/AudioEncodePump.h"
#include "VavirAzozuzOda/session/EncoderStats.h"
#include "VavirAzozuzOda/session/SessionEngine.h"
#include "platform/dispatch/ThreadAnnotations.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace divezuz {

/// Any thread; every operation takes the slots' recursive lock. Frame handlers and packet callbacks
/// never take it.
class EncoderSlots : public std::enable_shared_from_this<EncoderSlots> {
public:
    struct VideoSlot {
        std::shared_ptr<VideoEncoder> encoder;
        EncodingProfile profile; ///< with the encode's own id
        std::set<std::string> users;
        bool active = false; ///< its frame handler is registered
    };
    struct AudioSlot {
        std::shared_ptr<AACEncoder> encoder;
        AudioTrackProfile profile;
        std::shared_ptr<AudioTrackReader> reader;
        std::set<std::string> users;
    };
    struct AudioEncode {
        AudioTrackProfile profile;
        std::vector<std::string> users;
    };
    using VideoEncoderFactory = std::function<std::expected<std::shared_ptr<VideoEncoder>, EncoderError>(
        const EncodingProfile& profile, bool requireHardware)>;
    using AudioEncoderFactory = std::function<std::expected<std::shared_ptr<AACEncoder>, EncoderError>(
        const AudioTrackProfile& profile)>;

    /// The slots of the session `sessionID` on `canvas`; the first video encode sets that canvas to
    /// `canvasConfig`.
    static std::shared_ptr<EncoderSlots> make(SessionEngine engine, std::string sessionID, CanvasID canvas,
                                              CanvasConfig canvasConfig);
    EncoderSlots(const EncoderSlots&) = delete;
    EncoderSlots& operator=(const EncoderSlots&) = delete;

    /// Numbers every new encode (and recording or replay start) of the process.
    static int nextNumber();

    /// The running encode of the profile's signature with `user` added, else a new one.
    std::expected<EncodingProfile, EncoderError> acquireVideo(const EncodingProfile& profile,
                                                              const std::string& user);
    std::expected<AudioTrackProfile, EncoderError> acquireAudio(const AudioTrackProfile& profile,
                                                                const std::string& user);
    /// Gives up everything `user` holds; encodes nobody holds any more stop.
    void releaseUser(const std::string& user);
    /// `user`'s hold on one video encode, or (without a user) the encode itself.
    void releaseVideo(const std::string& signature, const std::optional<std::string>& user);
    void releaseAll();
    /// Hands everything `from` holds over to `to`, which then holds it alone.
    void renameUser(const std::string& from, const std::string& to);
    /// Frame handlers for the video encodes that have none yet; the session's canvas is on program
    /// while any video encode runs.
    void registerHandlers();
    /// Waits until every released encode has emitted what it still held.
    void finishReleased();
    /// Takes every frame handler out of the compositor and every audio encode off the mixer's rings,
    /// and touches neither again: the engine may go away while the encodes still finish.
    void detach();

    bool hasVideo() const;
    /// Whether an encode of this track still runs.
    bool isEncoding(const TrackID& track) const;
    std::map<std::string, VideoSlot> video() const;
    std::map<std::string, AudioSlot> audio() const;
    /// One entry per video encode, by id.
    std::vector<EncoderStats> stats() const;
    /// One entry per AAC encode, by id.
    std::vector<AudioEncode> audioEncodes() const;
    AudioEncodePump& pump() const { return *pump_; }
    /// The compositor handler id of a video encode.
    std::string handlerID(const std::string& signature) const;

    // What the encodes are made with; tests replace them.
    void setVideoEncoderFactory(VideoEncoderFactory factory);
    void setAudioEncoderFactory(AudioEncoderFactory factory);

private:
    EncoderSlots(SessionEngine engine, std::string sessionID, CanvasID canvas, CanvasConfig canvasConfig);
    void updateProgramCanvases() REQUIRES(lock_);
    /// Lets a released encode emit what it still holds, off the caller's thread.
    void retire(std::shared_ptr<VideoEncoder> encoder) REQUIRES(lock_);

    /// Encodes released but not yet flushed. A stop completes only once none is left, because a flush
    /// publishes into the engine's fan-out, which the caller may free as soon as the stop completes.
    struct Retiring {
        Mutex lock;
        std::condition_variable idle;
        std::deque<std::shared_ptr<VideoEncoder>> waiting GUARDED_BY(lock);
        int flushing GUARDED_BY(lock) = 0;
        /// Flushes waiting encodes on the calling thread until none is left to take.
        void drain();
        /// Drains, then waits for flushes other threads have taken.
        void finish();
    };

    const SessionEngine engine_;
    const std::string sessionID_;
    const CanvasID canvas_;
    const CanvasConfig canvasConfig_;
    /// Recursive: releasing a user releases its slots one by one.
    mutable RecursiveMutex lock_;
    std::map<std::string, VideoSlot> video_ GUARDED_BY(lock_);
    std::map<std::string, AudioSlot> audio_ GUARDED_BY(lock_);
    bool detached_ GUARDED_BY(lock_) = false;
    VideoEncoderFactory makeVideoEncoder_ GUARDED_BY(lock_);
    AudioEncoderFactory makeAudioEncoder_ GUARDED_BY(lock_);
    const std::shared_ptr<AudioEncodePump> pump_;
    const std::shared_ptr<Retiring> retiring_ = std::make_shared<Retiring>();
    mutable Mutex frameCountersLock_;
    std::map<std::string, std::int64_t> frameCounters_ GUARDED_BY(frameCountersLock_);
    mutable Mutex encoderBytesLock_;
    mutable std::map<std::string, std::vector<std::pair<std::uint64_t, std::int64_t>>>
        encoderBytes_ GUARDED_BY(encoderBytesLock_);
};

} // namespace divezuz
