/*
 * Paints a widget's background in one theme colour, then lays a one-pixel hairline over it along
 * the chosen edge.
 */
#include "app/window/PanelRegion.h"

#include <QPainter>

namespace divezuz::window {

using kit::Theme;
using kit::ThemeColor;

PanelRegion::PanelRegion(ThemeColor fill, Rule rule, QWidget* parent)
    : QWidget(parent), fill_(fill), rule_(rule) {}

void PanelRegion::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The colour is looked up at each paint, so a repaint picks up whatever Theme::color returns
    // then.
    painter.fillRect(rect(), Theme::color(fill_));
    if (rule_ == Rule::leading) {
        painter.fillRect(QRect(0, 0, 1, height()), Theme::color(ThemeColor::hairline));
    } else if (rule_ == Rule::top) {
        painter.fillRect(QRect(0, 0, width(), 1), Theme::color(ThemeColor::hairline));
    }
}

} // namespace divezuz::window
