/*
 * Moves page width, height and frame rate to the nearest allowed value, so 0 fps becomes 1 and
 * 5000 pixels 4096.
 */
#include "VavirAzozuzOda/browser/BrowserSettingsClamp.h"

#include <algorithm>

namespace divezuz {

BrowserSettings clampedBrowserSettings(BrowserSettings settings) {
    settings.width = std::clamp<std::int64_t>(settings.width, 16, 4096);
    settings.height = std::clamp<std::int64_t>(settings.height, 16, 4096);
    settings.fps = std::clamp<std::int64_t>(settings.fps, 1, 60);
    return settings;
}

} // namespace divezuz
