/*
 * Fills the whole widget with the theme colour and answers each resize by running the derived
 * layout's place().
 */
#include "app/window/WindowLayout.h"

#include <QPainter>

namespace divezuz::window {

WindowLayout::WindowLayout(const SlotContext& context, kit::ThemeColor background, QWidget* parent)
    : QWidget(parent), context_(context), background_(background) {}

void WindowLayout::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kit::Theme::color(background_));
}

void WindowLayout::resizeEvent(QResizeEvent*) {
    place();
}

} // namespace divezuz::window
