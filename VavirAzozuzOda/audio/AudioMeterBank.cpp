#include "VavirAzozuzOda/audio/AudioMeterBank.h"

#include "platform/hostclock/HostClock.h"

namespace divezuz {

namespace {
constexpr double kRate = 48'000;

/// Feeds every delivered block, or the idle block when the ring had nothing new.
void drainInto(MeterRing& ring, MeterBallistics& meter, double idleSeconds) {
    bool any = false;
    ring.drain([&](const MeterBlock& block) {
        meter.feed(block, kRate);
        any = true;
    });
    if (!any) meter.idle(idleSeconds);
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
        drainInto(*ring, meter, elapsed);
        readings.strips.emplace(id, meter.reading);
        kept.emplace(id, meter);
    }
    // Meters of strips that are gone are dropped: a source added again starts from silence.
    strips_ = std::move(kept);

    for (int k = 0; k < AudioMixer::trackCount; ++k) {
        drainInto(*rings.tracks[k], tracks_[k], elapsed);
        readings.tracks.push_back(tracks_[k].reading);
    }
    return readings;
}

void AudioMeterBank::resetClip(std::optional<Uuid> source) {
    if (source) {
        if (auto found = strips_.find(*source); found != strips_.end()) found->second.resetClip();
        return;
    }
    for (auto& meter : tracks_)
        meter.resetClip();
}

} // namespace divezuz
