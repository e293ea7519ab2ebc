#include "VavirAzozuzOda/output/OutputTraffic.h"

#include "platform/hostclock/HostClock.h"

#include <algorithm>
#include <cmath>

namespace divezuz {

namespace {

double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    const auto n = sorted.size();
    return sorted[std::min(n - 1, static_cast<std::size_t>(std::floor(p * static_cast<double>(n))))];
}

} // namespace

void OutputTraffic::accepted(std::uint64_t time, std::int64_t bytes, bool video) {
    bytesSent_ += bytes;
    completions_.push_back({time, bytes, video});
    if (video) ++framesSent_;
}

void OutputTraffic::sendLatency(double milliseconds) {
    latencies_.push_back(milliseconds);
    while (latencies_.size() > 400)
        latencies_.pop_front();
}

void OutputTraffic::fill(OutputStats& s, std::uint64_t t) {
    const auto tenSeconds = HostClock::ticks(10);
    const auto oneSecond = HostClock::ticks(1);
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
    if (!minuteBins_.empty() && minuteBins_.back().first == second)
        minuteBins_.back().second = lastSecondBytes;
    else
        minuteBins_.emplace_back(second, lastSecondBytes);
    std::erase_if(minuteBins_, [&](const auto& bin) { return bin.first <= second - 60; });

    s.bitrateKbps = static_cast<double>(lastSecondBytes) * 8 / 1000;
    s.bitrate10sKbps = static_cast<double>(tenSecondBytes) * 8 / 1000 / 10;
    if (!minuteBins_.empty()) {
        std::int64_t sum = 0;
        for (const auto& bin : minuteBins_)
            sum += bin.second;
        s.bitrate60sKbps = static_cast<double>(sum) * 8 / 1000 / static_cast<double>(minuteBins_.size());
    }
    s.fps = frames;
    s.framesSent = framesSent_;
    std::vector<double> sorted(latencies_.begin(), latencies_.end());
    std::sort(sorted.begin(), sorted.end());
    s.sendLatencyP50Ms = percentile(sorted, 0.5);
    s.sendLatencyP95Ms = percentile(sorted, 0.95);
    s.bytesSent = bytesSent_;
}

} // namespace divezuz
