#pragma once
/// Why a hosted plug-in could not be loaded, with the text the filter editors show.

#include <string>

namespace divezuz {

struct AudioUnitHostError {
    enum class Kind { instantiationFailed, allocationFailed, notInstalled, notAnEffect, unsupportedFormat };

    Kind kind = Kind::instantiationFailed;
    /// The reason given by the plug-in or the host; only the first two kinds carry one.
    std::string detail;

    static AudioUnitHostError instantiationFailed(std::string detail) {
        return {Kind::instantiationFailed, std::move(detail)};
    }
    static AudioUnitHostError allocationFailed(std::string detail) {
        return {Kind::allocationFailed, std::move(detail)};
    }
    static AudioUnitHostError of(Kind kind) { return {kind, {}}; }

    std::string message() const;
    friend bool operator==(const AudioUnitHostError&, const AudioUnitHostError&) = default;
};

} // namespace divezuz
