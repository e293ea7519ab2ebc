#pragma once
/// One configured transition, and the transition settings of a scene collection.

#include "VavirAzozuzOda/model/FileRef.h"
#include "VavirAzozuzOda/model/TransitionKind.h"
#include "platform/foundation/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace divezuz {

struct TransitionSpec {
    Uuid id = Uuid::random();
    TransitionKind kind = TransitionKind::fade;
    std::int64_t durationMs = 300;
    TransitionDirection direction = TransitionDirection::left;
    LumaPattern lumaPattern = LumaPattern::linearLeft;
    /// Width of the luma-wipe edge as a fraction of the mask range.
    double lumaSoftness = 0.1;
    bool lumaInvert = false;
    std::optional<FileRef> stinger;
    /// When the picture under a stinger switches to the incoming scene.
    std::int64_t stingerCutMs = 500;

    /// A fade with a fresh id.
    static TransitionSpec fade(std::int64_t durationMs);
    /// The one shared cut; its id stays the same for the life of the process.
    static const TransitionSpec& cut();

    /// The text of quick-transition buttons and hotkey names, for example "Fade 0.3 s".
    std::string label() const;
    /// The length on air: never below 50 ms for a timed transition; 0 for a cut.
    double seconds(std::optional<double> stingerDuration = std::nullopt) const;

    friend bool operator==(const TransitionSpec&, const TransitionSpec&) = default;
};

struct TransitionSettings {
    TransitionSpec current = TransitionSpec::fade(300);
    std::vector<TransitionSpec> quick = defaultQuick();

    /// Cut, fade 300 ms, slide 500 ms, luma wipe 800 ms; made once, so their ids stay the same for
    /// the life of the process.
    static const std::vector<TransitionSpec>& defaultQuick();

    friend bool operator==(const TransitionSettings&, const TransitionSettings&) = default;
};

} // namespace divezuz
