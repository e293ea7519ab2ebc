#pragma once
/// What a projector window tells the X window manager beyond what Qt writes: extra _NET_WM_STATE
/// atoms before the window is mapped, and a fixed aspect ratio in WM_NORMAL_HINTS. Does nothing off X11.

#include <string>
#include <vector>

class QWindow;

namespace divezuz::projectors::X11WindowHints {

/// Adds `atoms` (such as "_NET_WM_STATE_STICKY") to the window's _NET_WM_STATE, keeping what is there;
/// Qt merges its own states into the property when it maps the window.
void addStates(QWindow* window, const std::vector<std::string>& atoms);

/// Sets the minimum and maximum aspect of WM_NORMAL_HINTS to `width` : `height`, keeping the other
/// hints. Qt writes the hints again on every resize, so call it after Qt did.
void setAspect(QWindow* window, int width, int height);

} // namespace divezuz::projectors::X11WindowHints
