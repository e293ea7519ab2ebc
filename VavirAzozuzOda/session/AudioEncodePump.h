#pragma once
/// Feeds a session's AAC encodes: every 10 ms takes the new samples of each encode's mix track out of
/// its ring and hands them to the encoder in chunks of 1024 frames stamped on the host clock.
#include "VavirAzozuzOda/audio/AudioTrackReader.h"
#include "VavirAzozuzOda/encoding/AACEncoder.h"
#include "platform/dispatch/RepeatingTimer.h"
#include "platform/dispatch/SerialQueue.h"
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {

/// `add` and `remove` come from the session's threads; the timer and every tick run on the pump's own
/// queue, which is the only place readers and encoders are entered.
class AudioEncodePump : public std::enable_shared_from_this<AudioEncodePump> {
public:
    static constexpr int chunkFrames = 1024;
    struct Entry {
        std::shared_ptr<AACEncoder> encoder;
        std::shared_ptr<AudioTrackReader> reader; ///< mutated only by ticks
    };

    static std::shared_ptr<AudioEncodePump> make();
    ~AudioEncodePump();
    AudioEncodePump(const AudioEncodePump&) = delete;
    AudioEncodePump& operator=(const AudioEncodePump&) = delete;

    /// Replaces any entry of the key; starts the 10 ms timer on the queue the first time.
    void add(const std::string& key, std::shared_ptr<AACEncoder> encoder,
             std::shared_ptr<AudioTrackReader> reader);
    /// The removed entry; none when the key is not registered. A tick already running may still feed it once.
    std::optional<Entry> remove(const std::string& key);
    std::size_t count() const;
    /// One pass of feeding; runs on the queue (tests call it through `queue().sync`).
    void tick();
    SerialQueue& queue() { return queue_; }
    bool hasTimer() const { return timerStarted_; }

private:
    AudioEncodePump();
    void startTimerIfNeeded();

    mutable std::mutex lock_;
    std::map<std::string, Entry> entries_;
    SerialQueue queue_{"rurezov.aacpump", QueuePriority::Raised};
    RepeatingTimer timer_;
    bool timerStarted_ = false; ///< queue-confined
    std::vector<float> scratch_;
    std::vector<Entry> work_; ///< the tick's copy, kept to reuse its storage
};

} // namespace divezuz
