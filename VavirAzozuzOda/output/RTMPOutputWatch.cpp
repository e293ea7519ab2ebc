// The output's half-second watch (stall, congestion, healthy reset) and its statistics snapshot.
#include "VavirAzozuzOda/output/RTMPOutput.h"

#include "VavirAzozuzOda/log/Redaction.h"
#include "platform/hostclock/HostClock.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace divezuz {

namespace {

// Takes the element at floor(p * n) of an ascending list: with 10 values, p = 0.5 picks index 5
// and p = 0.95 picks index 9. The min keeps p = 1 inside the list.
double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    const auto n = sorted.size();
    return sorted[std::min(n - 1, static_cast<std::size_t>(std::floor(p * static_cast<double>(n))))];
}

} // namespace

// Stall is judged before congestion, and a tick that finds a stall skips the congestion check, so
// the two don't compete for the state. Statistics are refreshed in every state, which lets the
// rates fall to zero while there is no connection.
void RTMPOutput::watchTick() {
    using K = OutputState::Kind;
    const auto kind = state_.kind();
    if (kind == K::live || kind == K::congested || kind == K::stalled) {
        const auto t = now();
        bool checkCongestion = true;
        // Silence counts as a stall only while bytes are outstanding; with nothing in flight no
        // completion is due.
        if (inFlight_ > 0) {
            const double idle = secondsSince(lastCompletion_);
            // The longer threshold is tested first, otherwise the stall branch would catch it.
            // With the defaults, 4 s of silence marks the output stalled and 11 s drops the
            // connection and schedules a new one.
            if (idle > config_.reconnectAfterStallSeconds) {
                lastError_ = fmt::format("No data accepted for {} s", static_cast<long long>(idle));
                log_.error(fmt::format("{} stalled, reconnecting: {}", config_.name, *lastError_));
                dropPublisher(false);
                scheduleReconnect();
                checkCongestion = false;
            } else if (idle > config_.stallSeconds) {
                if (state_.kind() != K::stalled)
                    log_.info(fmt::format("{} stalled: no data accepted for {} s", config_.name,
                                          static_cast<long long>(idle)));
                setState(OutputState::stalled());
                checkCongestion = false;
            }
        }
        if (checkCongestion) {
            double queued;
            {
                LockGuard lock(sendQueueLock_);
                queued = sendQueue_.queuedDuration() * 1000;
            }
            // Two thresholds keep the state from flickering: more than 500 ms queued for over 2 s
            // means congested, and only less than 250 ms clears it. In between, say at 400 ms,
            // both the state and the running timer stay as they are.
            if (queued > 500) {
                if (!congestedSince_) congestedSince_ = t;
                if (secondsSince(*congestedSince_) > 2 && state_.kind() == K::live)
                    setState(OutputState::congested());
            } else if (queued < 250) {
                congestedSince_.reset();
                if (state_.kind() == K::congested) setState(OutputState::live());
            }
        }
        // The attempt count is cleared only after a long enough live period, so a connection that
        // drops soon after going live doesn't reset it.
        if (liveSince_ && secondsSince(*liveSince_) > config_.backoff.healthyResetSeconds) attempt_ = 0;
    }
    refreshStats();
}

void RTMPOutput::refreshStats() {
    const auto t = now();
    const auto tenSeconds = HostClock::ticks(10);
    const auto oneSecond = HostClock::ticks(1);
    // Ticks are unsigned, so the subtraction is made only when t is larger than the window; the
    // one-second test below guards itself the same way.
    while (!completions_.empty() && t > tenSeconds && completions_.front().time < t - tenSeconds)
        completions_.pop_front();
    std::int64_t lastSecondBytes = 0, tenSecondBytes = 0;
    int frames = 0;
    for (const auto& c : completions_) {
        tenSecondBytes += c.bytes;
        if (t < oneSecond || c.time >= t - oneSecond) {
            lastSecondBytes += c.bytes;
            if (c.video) ++frames;
        }
    }
    const auto second = static_cast<std::int64_t>(HostClock::seconds(t));
    // There is one bin per clock second. A later tick in the same second overwrites the bin rather
    // than adding to it, since lastSecondBytes already covers a whole second.
    if (!minuteBins_.empty() && minuteBins_.back().first == second)
        minuteBins_.back().second = lastSecondBytes;
    else
        minuteBins_.emplace_back(second, lastSecondBytes);
    // At second 100 the bins 41 to 100 remain, 60 at most.
    std::erase_if(minuteBins_, [&](const auto& bin) { return bin.first <= second - 60; });

    double queuedDuration;
    SendQueue::Counters counters;
    {
        LockGuard lock(sendQueueLock_);
        queuedDuration = sendQueue_.queuedDuration();
        counters = sendQueue_.counters();
    }
    std::vector<double> sorted(latencies_.begin(), latencies_.end());
    std::sort(sorted.begin(), sorted.end());

    OutputStats s(config_.id, config_.name, config_.platform);
    s.state = state_;
    s.bitrateKbps = static_cast<double>(lastSecondBytes) * 8 / 1000;
    s.bitrate10sKbps = static_cast<double>(tenSecondBytes) * 8 / 1000 / 10;
    if (!minuteBins_.empty()) {
        std::int64_t sum = 0;
        for (const auto& bin : minuteBins_)
            sum += bin.second;
        // Divides by the bins present, so the average is already meaningful before a full minute
        // has passed.
        s.bitrate60sKbps = static_cast<double>(sum) * 8 / 1000 / static_cast<double>(minuteBins_.size());
    }
    s.limitKbps = config_.limitKbps;
    if (epoch_) s.epochSeconds = epoch_->seconds();
    s.fps = frames;
    s.framesSent = framesSent_;
    s.droppedFrames = counters.droppedVideo;
    // Drops are measured against everything offered: 95 frames sent and 5 dropped give 5 %.
    const int total = framesSent_ + counters.droppedVideo;
    s.droppedPercent = total < 1 ? 0.0 : counters.droppedVideo * 100.0 / total;
    s.droppedAudio = counters.droppedAudio;
    s.queueMs = queuedDuration * 1000;
    s.inFlightBytes = static_cast<int>(inFlight_);
    s.rttMs = rttMs_;
    s.sendLatencyP50Ms = percentile(sorted, 0.5);
    s.sendLatencyP95Ms = percentile(sorted, 0.95);
    s.reconnects = reconnects_;
    s.uptimeSeconds = liveSince_ ? secondsSince(*liveSince_) : 0.0;
    s.bytesSent = bytesSent_;
    if (lastError_) s.lastError = Redaction::redact(*lastError_);
    s.sessions = sessions_;

    // The snapshot is built without statsLock_ and only moved in under it, so readers wait briefly
    // at most.
    LockGuard lock(statsLock_);
    statsBox_ = std::move(s);
}

} // namespace divezuz
