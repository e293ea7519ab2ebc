#pragma once
/// What of a display, window or application capture survives a restart. The X window id does not,
/// so the source's descriptor keeps what a user would recognise the target by: a display's RandR
/// monitor name (`deviceID`; empty for the whole X screen), a window's class (`bundleID`) and title
/// (`deviceID`), an application's class (`bundleID`). At start the target is found again by those.

#include "VavirAzozuzOda/model/SourceDescriptor.h"
#include "platform/screencast/ScreenCaptureTarget.h"
#include "platform/x11/X11ShareableContent.h"

#include <optional>

namespace divezuz {

/// Writes what identifies `target` into `source`; a window that is gone by now, or content the
/// desktop's picker chose, leaves it as it was.
void rememberTarget(SourceDescriptor& source, const ScreenCaptureTarget& target,
                    const X11ShareableContent& content);

/// The target `source` remembers, when it is still there: the same monitor by name, a window of the
/// same class with the same title, an application of that class with a window open.
std::optional<ScreenCaptureTarget> findTargetAgain(const SourceDescriptor& source,
                                                   const X11ShareableContent& content);

} // namespace divezuz
