// The read-only views of a running session: outputs, video encodes, audio encodes, upload budget.
#include "platform/hostclock/HostClock.h"
#include "VavirAzozuzOda/encoding/BandwidthBudget.h"
#include "VavirAzozuzOda/session/StreamSession.h"

#include <algorithm>

namespace divezuz {

namespace {

// The set merges users that share a label and sorts them: "dest:a", "dest:b" and "rec:3" give
// "record", "stream".
std::vector<std::string> labels(const std::set<std::string>& users) {
    std::set<std::string> distinct;
    for (const auto& u : users)
        distinct.insert(userLabel(u));
    return {distinct.begin(), distinct.end()};
}

} // namespace

std::vector<OutputStats> StreamSession::outputStats() const {
    LockGuard lock(lock_);
    std::vector<OutputStats> all;
    for (const auto& [id, output] : outputs_)
        all.push_back(output->stats());
    // Names may repeat, and the stable sort then keeps such outputs in the order of `outputs_`.
    std::stable_sort(all.begin(), all.end(), [](const auto& l, const auto& r) { return l.name < r.name; });
    return all;
}

// Copies the slots under `lock_` and queries the encoders after releasing it, so a slow encoder
// doesn't block the session. The result is a snapshot: a slot may be released while its figures
// are being gathered.
std::vector<EncoderStats> StreamSession::encoderStats() const {
    std::vector<VideoSlot> slots;
    {
        LockGuard lock(lock_);
        for (const auto& [key, slot] : video_)
            slots.push_back(slot);
    }
    const auto now = HostClock::now();
    const auto window = HostClock::ticks(2);
    std::vector<EncoderStats> all;
    for (const auto& slot : slots) {
        const auto counters = slot.encoder->counters();
        EncoderStats s;
        s.id = slot.profile.id;
        s.summary = slot.profile.summary();
        s.framesIn = counters.framesIn;
        s.framesOut = counters.framesOut;
        s.keyframes = counters.keyframesOut;
        s.errors = counters.errors;
        s.droppedBeforeEncode = counters.droppedBeforeEncode;
        s.maxSubmitMs = counters.maxSubmitMs;
        {
            // The samples have a lock of their own, taken here without `lock_`. An encode without
            // samples gets an empty entry, which gives 0 for both rates.
            LockGuard bytesLock(encoderBytesLock_);
            auto& samples = encoderBytes_[s.id];
            // Drops samples older than 2 s. The first test keeps `now - window` from going below
            // zero when the clock itself has run for less than that.
            std::erase_if(samples,
                          [&](const auto& sample) { return now > window && sample.first < now - window; });
            std::int64_t bytes = 0;
            for (const auto& sample : samples)
                bytes += sample.second;
            // Halved because the window is 2 s: 1,500,000 bytes are 12,000 kbit, so 6000 kbps, and
            // 120 samples give 60 fps. Both read low until the window has filled.
            s.outputKbps = static_cast<double>(bytes) * 8 / 1000 * 0.5;
            s.fps = static_cast<double>(samples.size()) * 0.5;
        }
        s.users = labels(slot.users);
        s.queueDepth = slot.encoder->queueDepth();
        all.push_back(std::move(s));
    }
    std::stable_sort(all.begin(), all.end(), [](const auto& l, const auto& r) { return l.id < r.id; });
    return all;
}

std::vector<StreamSession::AudioEncode> StreamSession::audioEncodes() const {
    LockGuard lock(lock_);
    std::vector<AudioEncode> all;
    // One entry per slot, however many users share it; their labels are merged as for video.
    for (const auto& [key, slot] : audio_)
        all.push_back({slot.profile, labels(slot.users)});
    std::stable_sort(all.begin(), all.end(),
                     [](const auto& l, const auto& r) { return l.profile.id < r.profile.id; });
    return all;
}

double StreamSession::uploadBudgetMbps() const {
    LockGuard lock(lock_);
    // The plan and the destination ids are read under one lock, so both belong to the same moment.
    return BandwidthBudget::mbps(plan_, destinationIDs_);
}

} // namespace divezuz
