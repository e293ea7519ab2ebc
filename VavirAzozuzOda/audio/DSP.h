#pragma once
/// Scalar decibel and smoothing helpers shared by the audio processors.

namespace divezuz::DSP {

/// 0 at -144 dB or below, else 10^(dB/20).
float dbToGain(float db);
/// -180 dB at 1e-9 or below, else 20·log10(gain).
float gainToDB(float gain);
/// Per-sample factor of a one-pole smoother with this time constant; 0 for no time.
float coefficient(float milliseconds, float sampleRate);

} // namespace divezuz::DSP
