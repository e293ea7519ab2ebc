#include "VavirAzozuzOda/audio/MixerStrip.h"

#include "VavirAzozuzOda/audio/FaderTaper.h"

#include <algorithm>
#include <cmath>

namespace divezuz {

MixerStrip::MixerStrip(std::shared_ptr<AudioSource> src, int blockFrames)
    : id(src->id()), source(std::move(src)), pre(StereoBuffer::allocate(blockFrames)),
      out(StereoBuffer::allocate(blockFrames)),
      interleaved(new float[2 * static_cast<std::size_t>(blockFrames)]()) {}

MixerStrip::~MixerStrip() {
    pre.deallocate();
    out.deallocate();
    delete chainBox.exchange(nullptr);
}

std::int64_t MixerStrip::syncOffsetFrames(double ms) {
    if (std::isnan(ms)) return 0;
    if (ms >= 2000) return 96'000;
    return std::llround(std::max(ms, -950.0) * 48);
}

void MixerStrip::apply(const AudioChannelSettings& s) {
    gain.setValue(FaderTaper::gain(s.gainDB));
    muted.setValue(s.muted ? 1 : 0);
    balance.setValue(static_cast<float>(std::clamp(s.balance, -1.0, 1.0)));
    syncOffset.setValue(syncOffsetFrames(s.syncOffsetMs));
    monitoring.setValue(s.monitoring == MonitoringMode::off           ? 0
                        : s.monitoring == MonitoringMode::monitorOnly ? 1
                                                                      : 2);
    tracks.setValue(s.tracks.rawValue);
    global.setValue(s.global ? 1 : 0);
    pttEnabled.setValue(s.push.pushToTalk ? 1 : 0);
    ptmEnabled.setValue(s.push.pushToMute ? 1 : 0);
}

} // namespace divezuz
