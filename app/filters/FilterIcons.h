#pragma once
/// The filter kinds' symbols and the sheets' own: the kit's icons where it has them, else the
/// desktop theme's nearest icon.

#include <QColor>
#include <QPixmap>
#include <QString>

namespace divezuz::filters {

QPixmap filterSymbol(const QString& symbol, const QColor& tint, int size, qreal devicePixelRatio);

} // namespace divezuz::filters
