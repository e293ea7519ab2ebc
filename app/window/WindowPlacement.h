#pragma once
/// Keeps the studio's windows inside the part of their screen that panels leave free: a window about
/// to open is sized down and moved where it would stick out, and checked again once the window
/// manager has given it its frame.

#include <QMargins>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

class QScreen;
class QWidget;
class QWindow;

namespace divezuz::window {

/// `frame` shrunk where it is larger than `available`, then moved the least distance that puts it
/// inside.
QRect fitInside(QRect frame, const QRect& available);

/// Where a frame of `frame` size covers none of `taken` inside `available`: the first free cell, row by
/// row, of a grid of such frames centred there, else the topmost free place right of, left of, under or
/// above one of `taken`; none when there is no such place.
std::optional<QPoint> freeCell(const QRect& available, QSize frame, const std::vector<QRect>& taken);

/// The margins of the frame the window manager has put around `handle`: none while it is still building
/// it, when the parent Qt measures them against can be smaller than the window (a 1×1 frame gives
/// margins of minus the window's size); null ones where nothing frames windows.
std::optional<QMargins> settledFrameMargins(const QWindow* handle);

/// What the window manager adds around a window: the window's own frame once it has one, else that of
/// another framed window of the studio, else nothing where other windows show unframed, and room for a
/// generous frame for the first window of all.
QMargins expectedFrameMargins(const QWidget& window);

/// The available area of the screen `window` opens on.
QRect availableArea(const QWidget& window);

/// Before the first show of a top-level `window`: sizes it down to its screen's available area and puts
/// it centred there (or keeps the place it was given, moved inside); after the window manager has
/// framed it, moves and sizes it once more where the real frame sticks out.
void placeInside(QWidget& window);

} // namespace divezuz::window
