/*
 * Converts between decibels and linear gain, with a floor at the quiet end, and turns time
 * constants into smoothing factors.
 */
#include "VavirAzozuzOda/audio/DSP.h"

#include <cmath>

namespace divezuz::DSP {

// Real-time safe.
float dbToGain(float db) {
    return db <= -144.0f ? 0.0f : std::pow(10.0f, db / 20.0f);
}

// Real-time safe.
float gainToDB(float gain) {
    return gain <= 1e-9f ? -180.0f : 20.0f * std::log10(gain);
}

// Real-time safe.
float coefficient(float milliseconds, float sampleRate) {
    if (milliseconds <= 0) return 0;
    // 10 ms at 48000 Hz gives exp(-1/480), about 0.9979.
    return std::exp(-1.0f / (milliseconds * 0.001f * sampleRate));
}

} // namespace divezuz::DSP
