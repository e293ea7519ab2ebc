#include "app/live/SymbolView.h"

#include "app/kit/Icons.h"

#include <QPainter>

namespace divezuz::live {

SymbolView::SymbolView(QString symbol, kit::KitColor color, int size, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), color_(color), size_(size) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setSymbol(QString symbol, kit::KitColor color) {
    symbol_ = std::move(symbol);
    color_ = color;
    update();
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, kit::Icons::pixmap(symbol_, color_.resolve(), size_, devicePixelRatioF()));
}

} // namespace divezuz::live
