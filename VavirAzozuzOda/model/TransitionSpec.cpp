#include "VavirAzozuzOda/model/TransitionSpec.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace divezuz {

TransitionSpec TransitionSpec::fade(std::int64_t durationMs) {
    TransitionSpec spec;
    spec.durationMs = durationMs;
    return spec;
}

const TransitionSpec& TransitionSpec::cut() {
    static const TransitionSpec shared = [] {
        TransitionSpec spec;
        spec.kind = TransitionKind::cut;
        spec.durationMs = 0;
        return spec;
    }();
    return shared;
}

std::string TransitionSpec::label() const {
    if (kind == TransitionKind::cut) return "Cut";
    if (kind == TransitionKind::stinger) return "Stinger";
    double secondsValue = static_cast<double>(durationMs) / 1000;
    if (durationMs % 1000 != 0) return fmt::format("{} {:.1f} s", displayName(kind), secondsValue);
    return fmt::format("{} {:.0f} s", displayName(kind), secondsValue);
}

double TransitionSpec::seconds(std::optional<double> stingerDuration) const {
    constexpr double floor = 0.05;
    if (kind == TransitionKind::cut) return 0;
    if (kind == TransitionKind::stinger && stingerDuration) {
        if (std::isnan(*stingerDuration)) return floor;
        return std::max(*stingerDuration, floor);
    }
    return std::max(static_cast<double>(durationMs) / 1000, floor);
}

const std::vector<TransitionSpec>& TransitionSettings::defaultQuick() {
    static const std::vector<TransitionSpec> list = [] {
        auto make = [](TransitionKind kind, std::int64_t ms) {
            TransitionSpec spec;
            spec.kind = kind;
            spec.durationMs = ms;
            return spec;
        };
        return std::vector<TransitionSpec>{TransitionSpec::cut(), make(TransitionKind::fade, 300),
                                           make(TransitionKind::slide, 500),
                                           make(TransitionKind::lumaWipe, 800)};
    }();
    return list;
}

} // namespace divezuz
