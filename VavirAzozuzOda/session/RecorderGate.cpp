#include "VavirAzozuzOda/session/RecorderGate.h"

namespace divezuz {

void RecorderGate::enqueue(const std::shared_ptr<const EncodedPacket>& packet) {
    // A time that is no finite number of nanoseconds cannot be placed against the end: drop it rather
    // than let it through after a stop.
    const auto t = packet->pts.convertScale(1'000'000'000, MediaTimeRounding::TowardZero);
    if (!t.isNumeric() || t.timescale != 1'000'000'000) return;
    if (t.value >= endNanos_.load(std::memory_order_acquire)) return;
    recorder_->enqueue(packet);
}

} // namespace divezuz
