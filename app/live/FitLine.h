#pragma once
/// How well a platform suits a canvas: a symbol, "Recommended", "Supported" or "Not supported", and
/// the platform's reason.

#include "VavirAzozuzOda/destinations/OrientationSupport.h"
#include "VavirAzozuzOda/model/CanvasID.h"

#include <QWidget>

class QLabel;

namespace divezuz::live {

class ElidedLabel;
class SymbolView;

class FitLine : public QWidget {
    Q_OBJECT
public:
    /// `named`: the line starts with the canvas's name ("Portrait:").
    FitLine(bool named, QWidget* parent = nullptr);

    void setFit(const OrientationSupport& support, CanvasID canvas);
    QString word() const;

private:
    QLabel* name_;
    SymbolView* symbol_;
    QLabel* word_;
    ElidedLabel* reason_;
};

} // namespace divezuz::live
