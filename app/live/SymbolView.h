#pragma once
/// A symbol tinted with a theme colour when it is painted, so it follows the appearance.

#include "app/kit/Theme.h"

#include <QWidget>

namespace divezuz::live {

class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(QString symbol, kit::KitColor color, int size, QWidget* parent = nullptr);

    void setSymbol(QString symbol, kit::KitColor color);
    const QString& symbol() const { return symbol_; }
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    kit::KitColor color_;
    int size_;
};

} // namespace divezuz::live
