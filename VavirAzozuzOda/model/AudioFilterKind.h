#pragma once
/// The audio filter kinds and the fixed parameter schema of each: key, label, unit, range, default,
/// choices and control scale.

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace divezuz {

enum class AudioFilterKind {
    gain,
    noiseGate,
    noiseSuppression,
    compressor,
    limiter,
    expander,
    eq3,
    audioUnit
};

/// A `choice` parameter holds the zero-based index of one of its choices.
enum class AudioParamUnit { decibels, milliseconds, ratio, hertz, percent, choice };

inline constexpr std::array<AudioFilterKind, 8> allAudioFilterKinds = {
    AudioFilterKind::gain,       AudioFilterKind::noiseGate, AudioFilterKind::noiseSuppression,
    AudioFilterKind::compressor, AudioFilterKind::limiter,   AudioFilterKind::expander,
    AudioFilterKind::eq3,        AudioFilterKind::audioUnit};

/// Schema of one parameter. Tables are static, so the views stay valid for the life of the process
/// and reading a value never allocates.
struct AudioParamSpec {
    std::string_view key;
    std::string_view name;
    AudioParamUnit unit = AudioParamUnit::decibels;
    double lowerBound = 0;
    double upperBound = 0;
    double defaultValue = 0;
    std::span<const std::string_view> choices = {};
    bool logarithmic = false;

    double clamp(double value) const {
        if (value > upperBound) return upperBound;
        if (value < lowerBound) return lowerBound;
        return value;
    }

    friend bool operator==(const AudioParamSpec& a, const AudioParamSpec& b) {
        return a.key == b.key && a.name == b.name && a.unit == b.unit && a.lowerBound == b.lowerBound &&
               a.upperBound == b.upperBound && a.defaultValue == b.defaultValue &&
               a.logarithmic == b.logarithmic &&
               std::equal(a.choices.begin(), a.choices.end(), b.choices.begin(), b.choices.end());
    }
};

std::string_view toString(AudioFilterKind kind);
std::optional<AudioFilterKind> audioFilterKindFromString(std::string_view text);
inline std::optional<AudioFilterKind> fromString(std::string_view text, AudioFilterKind*) {
    return audioFilterKindFromString(text);
}
std::string_view displayName(AudioFilterKind kind);
/// The system symbol name the editors draw for the kind.
std::string_view symbol(AudioFilterKind kind);
/// The kind's schema in the editors' row order; empty for hosted units.
std::span<const AudioParamSpec> parameters(AudioFilterKind kind);
const AudioParamSpec* findParameter(AudioFilterKind kind, std::string_view key);

std::string_view toString(AudioParamUnit unit);
std::optional<AudioParamUnit> audioParamUnitFromString(std::string_view text);
inline std::optional<AudioParamUnit> fromString(std::string_view text, AudioParamUnit*) {
    return audioParamUnitFromString(text);
}

} // namespace divezuz
