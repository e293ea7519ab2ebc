#include "app/mixer/AudioPropertiesRules.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace divezuz::mixer {

std::vector<SourceDescriptor> audioPropertiesSources(const SceneCollection& collection) {
    std::vector<SourceDescriptor> out;
    for (const SourceDescriptor& source : collection.sources)
        if (hasAudio(source.kind)) out.push_back(source);
    return out;
}

int balanceSliderValue(double balance) {
    if (!std::isfinite(balance)) return 0;
    return static_cast<int>(std::lround(std::clamp(balance, -1.0, 1.0) * balanceSliderSteps));
}

double balanceFromSlider(int value) {
    double x = std::clamp(static_cast<double>(value) / balanceSliderSteps, -1.0, 1.0);
    return std::abs(x) < 0.04 ? 0.0 : x;
}

std::string balanceTooltip(double balance) {
    double percent = std::isfinite(balance) ? balance * 100 : 0;
    // The centre reads "+0", never "-0".
    if (std::abs(percent) < 0.5) percent = 0;
    return fmt::format("Balance {:+.0f} %", percent);
}

int pushMode(const PushToSettings& push) {
    if (push.pushToTalk) return 1;
    if (push.pushToMute) return 2;
    return 0;
}

PushToSettings withPushMode(PushToSettings push, int mode) {
    push.pushToTalk = mode == 1;
    push.pushToMute = mode == 2;
    return push;
}

} // namespace divezuz::mixer
