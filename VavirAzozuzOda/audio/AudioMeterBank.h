#pragma once
/// Turns the mixer's meter rings into meter readings for the views; polled about every 33 ms from
/// one thread (the main thread).

#include "VavirAzozuzOda/audio/AudioMixer.h"
#include "VavirAzozuzOda/audio/MeterBallistics.h"

#include "platform/foundation/Uuid.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace divezuz {

class AudioMeterBank {
public:
    using Clock = std::function<std::uint64_t()>;

    /// `now` reads the host clock in ticks; tests pass their own.
    explicit AudioMeterBank(Clock now = {});

    struct Readings {
        std::map<Uuid, MeterReading> strips;
        std::vector<MeterReading> tracks; // six, track 1 first
    };
    /// Drains every strip and track ring into its ballistics; a meter that received nothing gets one
    /// silent block covering the time since the previous poll, so a stopped mixer's meters fall.
    Readings poll(AudioMixer& mixer);
    /// With an identifier: that strip's clip indicator; without: the six track meters'. Blocks the
    /// mixer rendered before the clear are metered first, so that none lights it again afterwards.
    void resetClip(AudioMixer& mixer, std::optional<Uuid> source = std::nullopt);

    /// Used for strip meters created from now on; existing ones keep their rate.
    MeterBallistics::Decay decay() const { return decay_; }
    void setDecay(MeterBallistics::Decay decay) { decay_ = decay; }

private:
    static constexpr double kHoldSeconds = 20;
    static constexpr double kRmsWindowSeconds = 0.3;

    Clock now_;
    MeterBallistics::Decay decay_ = MeterBallistics::Decay::fast;
    std::map<Uuid, MeterBallistics> strips_;
    std::vector<MeterBallistics> tracks_;
    /// Meters a clear fed since the previous poll: the time those blocks covered is no idle time.
    std::set<Uuid> stripsFedByClear_;
    std::array<bool, AudioMixer::trackCount> tracksFedByClear_{};
    std::uint64_t lastPoll_;
};

} // namespace divezuz
