/*
 * Builds a strip's buffers, frees them with the chain it owns, and turns user settings into the
 * units the audio thread reads. `apply` writes the cells one after another, so a render running
 * meanwhile can see a mix of old and new settings.
 */
#include "VavirAzozuzOda/audio/MixerStrip.h"

#include "VavirAzozuzOda/audio/FaderTaper.h"

#include <algorithm>
#include <cmath>

namespace divezuz {

MixerStrip::MixerStrip(std::shared_ptr<AudioSource> src, int blockFrames)
    : id(src->id()), source(std::move(src)) {
    audio.pre = StereoBuffer::allocate(blockFrames);
    audio.out = StereoBuffer::allocate(blockFrames);
    audio.interleaved.reset(new float[2 * static_cast<std::size_t>(blockFrames)]());
}

MixerStrip::~MixerStrip() {
    audio.pre.deallocate();
    audio.out.deallocate();
    delete cells.chainBox.exchange(nullptr);
}

std::int64_t MixerStrip::syncOffsetFrames(double ms) {
    // NaN is caught first because it fails the comparison below and has no defined rounding. At 48
    // frames per ms, -10 ms gives -480.
    if (std::isnan(ms)) return 0;
    if (ms >= 2000) return 96'000;
    return std::llround(std::max(ms, -950.0) * 48);
}

void MixerStrip::apply(const AudioChannelSettings& s) {
    cells.gain.setValue(FaderTaper::gain(s.gainDB));
    cells.muted.setValue(s.muted);
    cells.balance.setValue(static_cast<float>(std::clamp(s.balance, -1.0, 1.0)));
    cells.syncOffsetFrames.setValue(syncOffsetFrames(s.syncOffsetMs));
    cells.monitoring.setValue(s.monitoring);
    cells.tracks.setValue(s.tracks);
    cells.global.setValue(s.global);
    cells.pushToTalk.setValue(s.push.pushToTalk);
    cells.pushToMute.setValue(s.push.pushToMute);
}

} // namespace divezuz
