#include "app/kit/MenuPlacement.h"

#include <algorithm>

namespace divezuz::kit {

QPoint menuBesideButton(const QRect& button, QSize menu, const QRect& screen) {
    // Within the screen along one axis, as far as a menu of that length can be.
    const auto clamped = [](int at, int length, int first, int extent) {
        return std::clamp(at, first, std::max(first, first + extent - length));
    };
    const int x = clamped(button.left(), menu.width(), screen.left(), screen.width());
    if (button.bottom() + 1 + menu.height() <= screen.bottom() + 1) return {x, button.bottom() + 1};
    if (button.top() - menu.height() >= screen.top()) return {x, button.top() - menu.height()};
    const int y = clamped(button.top(), menu.height(), screen.top(), screen.height());
    if (button.right() + 1 + menu.width() <= screen.right() + 1) return {button.right() + 1, y};
    if (button.left() - menu.width() >= screen.left()) return {button.left() - menu.width(), y};
    return {x, y};
}

} // namespace divezuz::kit
