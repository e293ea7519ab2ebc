#pragma once
/// What the audio properties table lists and how its balance slider and push-to picker map onto a
/// source: plain functions, so a test checks them without a window.

#include "VavirAzozuzOda/model/SceneCollection.h"

#include <string>
#include <vector>

namespace divezuz::mixer {

/// Every source that carries audio, in document order.
std::vector<SourceDescriptor> audioPropertiesSources(const SceneCollection& collection);

/// The balance slider runs over whole steps; ±1 is its ends.
inline constexpr int balanceSliderSteps = 1000;
int balanceSliderValue(double balance);
/// The balance a slider position stores: centred within ±4 %, else as it stands.
double balanceFromSlider(int value);
/// "Balance +25 %", "Balance -40 %", "Balance +0 %" at the centre.
std::string balanceTooltip(double balance);

/// The push-to picker: 0 off, 1 talk (which wins when both are set), 2 mute.
int pushMode(const PushToSettings& push);
/// Sets the two flags from a picker choice; the release delay stays.
PushToSettings withPushMode(PushToSettings push, int mode);

} // namespace divezuz::mixer
