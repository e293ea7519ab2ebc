#include "VavirAzozuzOda/audio/AudioMeterBank.h"

#include "platform/hostclock/HostClock.h"

namespace divezuz {

namespace {
constexpr double kRate = 48'000;

/// Feeds every delivered block; true when there was one.
bool drainInto(MeterRing& ring, MeterBallistics& meter) {
    bool any = false;
    ring.drain([&](const MeterBlock& block) {
        meter.feed(block, kRate);
        any = true;
    });
    return any;
}
} // namespace

AudioMeterBank::AudioMeterBank(Clock now)
    : now_(now ? std::move(now) : Clock(&HostClock::now)),
      tracks_(AudioMixer::trackCount,
              MeterBallistics(MeterBallistics::Decay::fast, kHoldSeconds, kRmsWindowSeconds)),
      lastPoll_(now_()) {}

AudioMeterBank::Readings AudioMeterBank::poll(AudioMixer& mixer) {
    AudioMixer::MeterRings rings = mixer.meterRings();
    const std::uint64_t now = now_();
    const double elapsed = now > lastPoll_ ? HostClock::seconds(now - lastPoll_) : 0.0;
    lastPoll_ = now;

    Readings readings;
    std::map<Uuid, MeterBallistics> kept;
    for (auto& [id, ring] : rings.strips) {
        auto found = strips_.find(id);
        MeterBallistics meter =
            found != strips_.end() ? found->second : MeterBallistics(decay_, kHoldSeconds, kRmsWindowSeconds);
        if (!drainInto(*ring, meter) && !stripsFedByClear_.contains(id)) meter.idle(elapsed);
        readings.strips.emplace(id, meter.reading);
        kept.emplace(id, meter);
    }
    // Meters of strips that are gone are dropped: a source added again starts from silence.
    strips_ = std::move(kept);

    for (int k = 0; k < AudioMixer::trackCount; ++k) {
        if (!drainInto(*rings.tracks[k], tracks_[k]) && !tracksFedByClear_[k]) tracks_[k].idle(elapsed);
        readings.tracks.push_back(tracks_[k].reading);
    }
    stripsFedByClear_.clear();
    tracksFedByClear_ = {};
    return readings;
}

void AudioMeterBank::resetClip(AudioMixer& mixer, std::optional<Uuid> source) {
    // A block rendered before the clear may still wait in its ring: drained at the next poll it would
    // light the indicator the user has just put out.
    AudioMixer::MeterRings rings = mixer.meterRings();
    if (source) {
        auto found = strips_.find(*source);
        if (found == strips_.end()) return;
        if (auto ring = rings.strips.find(*source);
            ring != rings.strips.end() && drainInto(*ring->second, found->second))
            stripsFedByClear_.insert(*source);
        found->second.resetClip();
        return;
    }
    for (int k = 0; k < AudioMixer::trackCount; ++k) {
        if (drainInto(*rings.tracks[k], tracks_[k])) tracksFedByClear_[k] = true;
        tracks_[k].resetClip();
    }
}

} // namespace divezuz
