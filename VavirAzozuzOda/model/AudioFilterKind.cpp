/*
 * Holds the fixed tables behind the audio filter kinds and parameter units, and the lookups over
 * them. Names and raw texts come from enum rows, symbols from an array indexed by the enum value,
 * and parameter schemas from a switch over the kind. `findParameter` searches the schema that
 * `parameters` returns. The tables are constants, so returned views and pointers stay usable and
 * need no locking.
 */
#include "VavirAzozuzOda/model/AudioFilterKind.h"

#include "VavirAzozuzOda/model/EnumTable.h"

#include <algorithm>

namespace divezuz {

namespace {

// The second column is the text the string conversions use in both directions, so changing it
// stops text written earlier from being recognised. The third is only for display.
constexpr EnumRow<AudioFilterKind> kindRows[] = {
    {AudioFilterKind::gain, "gain", "Gain"},
    {AudioFilterKind::noiseGate, "noiseGate", "Noise Gate"},
    {AudioFilterKind::noiseSuppression, "noiseSuppression", "Noise Suppression"},
    {AudioFilterKind::compressor, "compressor", "Compressor"},
    {AudioFilterKind::limiter, "limiter", "Limiter"},
    {AudioFilterKind::expander, "expander", "Expander"},
    {AudioFilterKind::eq3, "eq3", "3-Band EQ"},
    {AudioFilterKind::audioUnit, "audioUnit", "Audio Unit"},
};

// Has no keys of its own: entry n belongs to the enum value n. A kind inserted or moved in the
// enum needs the same change here, or later kinds get their neighbour's symbol.
constexpr std::string_view symbols[] = {
    "dial.medium",
    "door.left.hand.closed",
    "waveform.badge.minus",
    "arrow.down.right.and.arrow.up.left",
    "line.horizontal.3.decrease",
    "arrow.up.left.and.arrow.down.right",
    "slider.vertical.3",
    "puzzlepiece.extension",
};

constexpr EnumRow<AudioParamUnit> unitRows[] = {
    {AudioParamUnit::decibels, "decibels"}, {AudioParamUnit::milliseconds, "milliseconds"},
    {AudioParamUnit::ratio, "ratio"},       {AudioParamUnit::hertz, "hertz"},
    {AudioParamUnit::percent, "percent"},   {AudioParamUnit::choice, "choice"},
};

using U = AudioParamUnit;
// The position is the parameter's value, so 1 means "Voice Isolation". Reordering would change the
// meaning of stored numbers, and a new entry needs the upper bound of "method" raised from 2.
constexpr std::string_view suppressionMethods[] = {"Automatic", "Voice Isolation", "Spectral (built-in)"};
constexpr std::string_view detectors[] = {"RMS", "Peak"};

// Each row gives key, label, unit, lower bound, upper bound and default, then optionally the
// choices and the logarithmic flag. An empty `{}` for the choices merely fills the place before
// the flag.
constexpr AudioParamSpec gainSchema[] = {{"gain", "Gain", U::decibels, -30, 30, 0}};
// By default the gate closes 6 dB below the level at which it opens (-32 against -26). The two
// thresholds are clamped separately, so the schema itself doesn't keep them in that order.
constexpr AudioParamSpec noiseGateSchema[] = {
    {"openThreshold", "Open threshold", U::decibels, -96, 0, -26},
    {"closeThreshold", "Close threshold", U::decibels, -96, 0, -32},
    {"attack", "Attack", U::milliseconds, 0, 10000, 25, {}, true},
    {"hold", "Hold", U::milliseconds, 0, 10000, 200, {}, true},
    {"release", "Release", U::milliseconds, 0, 10000, 150, {}, true},
};
constexpr AudioParamSpec noiseSuppressionSchema[] = {
    {"method", "Method", U::choice, 0, 2, 0, suppressionMethods},
    {"amount", "Amount", U::percent, 0, 100, 100},
    {"suppression", "Suppression level", U::decibels, -60, 0, -30},
};
constexpr AudioParamSpec compressorSchema[] = {
    {"ratio", "Ratio", U::ratio, 1, 32, 10, {}, true},
    {"threshold", "Threshold", U::decibels, -60, 0, -18},
    {"attack", "Attack", U::milliseconds, 1, 500, 6, {}, true},
    {"release", "Release", U::milliseconds, 1, 1000, 60, {}, true},
    {"outputGain", "Output gain", U::decibels, -32, 32, 0},
};
// The limiter's ceiling shares the "threshold" key with the dynamics processors.
constexpr AudioParamSpec limiterSchema[] = {
    {"threshold", "Ceiling", U::decibels, -60, 0, -6},
    {"release", "Release", U::milliseconds, 1, 1000, 60, {}, true},
    {"lookahead", "Look-ahead", U::milliseconds, 0, 10, 3},
};
// Shares five keys with the compressor but not their ranges: a ratio of 32 is allowed there and
// reads as 20 here.
constexpr AudioParamSpec expanderSchema[] = {
    {"ratio", "Ratio", U::ratio, 1, 20, 2, {}, true},
    {"threshold", "Threshold", U::decibels, -60, 0, -40},
    {"attack", "Attack", U::milliseconds, 1, 100, 10, {}, true},
    {"release", "Release", U::milliseconds, 1, 1000, 50, {}, true},
    {"outputGain", "Output gain", U::decibels, -32, 32, 0},
    {"detector", "Detection", U::choice, 0, 1, 0, detectors},
};
// The three frequency ranges overlap, with 1000 Hz lying in all of them, so the ranges alone don't
// keep the bands in ascending order.
constexpr AudioParamSpec eq3Schema[] = {
    {"low", "Low", U::decibels, -20, 20, 0},
    {"mid", "Mid", U::decibels, -20, 20, 0},
    {"high", "High", U::decibels, -20, 20, 0},
    {"lowFreq", "Low shelf", U::hertz, 40, 1000, 250, {}, true},
    {"midFreq", "Mid peak", U::hertz, 200, 8000, 1000, {}, true},
    {"highFreq", "High shelf", U::hertz, 1000, 16000, 5000, {}, true},
};

} // namespace

std::string_view toString(AudioFilterKind kind) {
    return enumRow(kindRows, kind).raw;
}
std::optional<AudioFilterKind> audioFilterKindFromString(std::string_view text) {
    return enumFromRaw(kindRows, text);
}
std::string_view displayName(AudioFilterKind kind) {
    return enumRow(kindRows, kind).displayName;
}
std::string_view symbol(AudioFilterKind kind) {
    // The array access is unchecked, so the kind must be one of the declared enumerators.
    return symbols[static_cast<std::size_t>(kind)];
}

// The span points into the constant tables and owns nothing. With no `default` label, compilers
// can warn about a kind left out of the switch.
std::span<const AudioParamSpec> parameters(AudioFilterKind kind) {
    switch (kind) {
    case AudioFilterKind::gain:
        return gainSchema;
    case AudioFilterKind::noiseGate:
        return noiseGateSchema;
    case AudioFilterKind::noiseSuppression:
        return noiseSuppressionSchema;
    case AudioFilterKind::compressor:
        return compressorSchema;
    case AudioFilterKind::limiter:
        return limiterSchema;
    case AudioFilterKind::expander:
        return expanderSchema;
    case AudioFilterKind::eq3:
        return eq3Schema;
    case AudioFilterKind::audioUnit:
        return {};
    }
    // Reached only by a value outside the declared enumerators.
    return {};
}

// Gives null for an unknown key, and for every key of `audioUnit`, whose schema is empty. The
// pointer leads into the table, so it outlives the local span.
const AudioParamSpec* findParameter(AudioFilterKind kind, std::string_view key) {
    auto schema = parameters(kind);
    auto it =
        std::find_if(schema.begin(), schema.end(), [&](const AudioParamSpec& p) { return p.key == key; });
    return it == schema.end() ? nullptr : &*it;
}

std::string_view toString(AudioParamUnit unit) {
    return enumRow(unitRows, unit).raw;
}
std::optional<AudioParamUnit> audioParamUnitFromString(std::string_view text) {
    return enumFromRaw(unitRows, text);
}

} // namespace divezuz
