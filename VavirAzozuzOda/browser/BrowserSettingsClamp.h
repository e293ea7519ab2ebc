#pragma once
/// The form in which browser settings enter a browser source: page size 16…4096 pixels each way,
/// 1…60 frames per second; everything else as given.

#include "VavirAzozuzOda/model/BrowserSettings.h"

namespace divezuz {

BrowserSettings clampedBrowserSettings(BrowserSettings settings);

} // namespace divezuz
