/*
 * Both gates ask their StopInstant about each packet first, so a refused packet never reaches the
 * recorder or the output behind them.
 */
#include "VavirAzozuzOda/session/RecorderGate.h"

namespace divezuz {

void RecorderGate::enqueue(const std::shared_ptr<const EncodedPacket>& packet) {
    if (!stop_.admit(*packet)) return;
    // Set at the first admitted key frame, just before the recorder is handed it; later key frames
    // skip the store.
    if (packet->isVideo() && packet->isKeyframe && !hasVideo())
        hasVideo_.store(true, std::memory_order_release);
    recorder_->enqueue(packet);
}

// `output_` is declared before `stop_`, so it is already set when `stop_` reads the track ids
// through it.
OutputGate::OutputGate(std::shared_ptr<RTMPOutput> output, std::string sinkID)
    : output_(std::move(output)), sinkID_(std::move(sinkID)),
      stop_({TrackID::video(output_->config().video.id), TrackID::audio(output_->config().audio.id)}) {}

void OutputGate::enqueue(const std::shared_ptr<const EncodedPacket>& packet) {
    if (stop_.admit(*packet)) output_->enqueue(packet);
}

} // namespace divezuz
