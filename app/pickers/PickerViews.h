#pragma once
/// What the pickers take from elsewhere: the search for companion phones, the companion's card and
/// icon (views of the companion part, registered by it), and the sound server. Empty members mean
/// the computer's own (Avahi, the process's sound server connection) or, for views, nothing.

#include "VavirAzozuzOda/companion/ZadudaBrowser.h"

#include <functional>
#include <memory>

class QWidget;

namespace divezuz {
class PipeWireConnection;
}

namespace divezuz::pickers {

struct PickerViews {
    /// A new, unstarted search for companion phones.
    std::function<std::shared_ptr<ZadudaBrowser>()> phoneBrowser;
    /// The companion's card shown in the camera picker while no phone is found; `findPhone` is its
    /// action.
    std::function<QWidget*(QWidget* parent, std::function<void()> findPhone)> promoCard;
    /// The companion app's icon, `size` points square.
    std::function<QWidget*(QWidget* parent, int size)> phoneIcon;
    /// Where running applications' sound is listed.
    std::shared_ptr<PipeWireConnection> soundServer;
};

} // namespace divezuz::pickers
