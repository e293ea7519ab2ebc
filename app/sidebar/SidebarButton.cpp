#include "app/sidebar/SidebarButton.h"

#include "app/kit/Icons.h"
#include "app/kit/Theme.h"

#include <QPainter>

#include <algorithm>

namespace divezuz::sidebar {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

constexpr int symbolSize = 14;
constexpr int spacing = 6;

QFont labelFont() {
    QFont font = Theme::font(ThemeFont::label);
    font.setWeight(QFont::Medium);
    return font;
}

} // namespace

SidebarButton::SidebarButton(const QString& symbol, const QString& text, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol) {
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

QSize SidebarButton::sizeHint() const {
    QFontMetrics metrics(labelFont());
    return {symbolSize + spacing + metrics.horizontalAdvance(text()) + 4,
            std::max(symbolSize, metrics.height()) + 8};
}

void SidebarButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor accent = Theme::color(isEnabled() ? ThemeColor::accent : ThemeColor::tertiary);
    if (isDown()) accent = kit::withOpacity(accent, 0.6);
    QPixmap symbol = kit::Icons::pixmap(symbol_, accent, symbolSize, devicePixelRatioF());
    painter.drawPixmap(QPoint(2, (height() - symbolSize) / 2), symbol);
    painter.setFont(labelFont());
    painter.setPen(accent);
    painter.drawText(QRect(2 + symbolSize + spacing, 0, width() - symbolSize - spacing - 2, height()),
                     Qt::AlignVCenter | Qt::AlignLeft, text());
    if (hasFocus()) {
        painter.setPen(QPen(kit::withOpacity(accent, 0.5), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

} // namespace divezuz::sidebar
