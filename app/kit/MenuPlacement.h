#pragma once
/// Where a menu opened from a button goes: beside or above the button, never over it.

#include <QPoint>
#include <QRect>
#include <QSize>

namespace divezuz::kit {

/// The top-left corner for a menu of `menu` size opened from `button` (both in screen coordinates) on a
/// screen whose free area is `screen`: below the button where the whole menu fits there, else above it,
/// else beside it (to the right, or to the left where the right has no room), moved up or down only as
/// far as keeps it on the screen. Only a menu taller than the screen, or wider than the room on either
/// side, may cover the button.
QPoint menuBesideButton(const QRect& button, QSize menu, const QRect& screen);

} // namespace divezuz::kit
