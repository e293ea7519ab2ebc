#include "app/live/FitLine.h"

#include "app/kit/Theme.h"
#include "app/live/ElidedLabel.h"
#include "app/live/LabelRole.h"
#include "app/live/LiveRules.h"
#include "app/live/QtText.h"
#include "app/live/SymbolView.h"

#include <QHBoxLayout>
#include <QLabel>

namespace divezuz::live {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

FitLine::FitLine(bool named, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(static_cast<int>(Theme::space().xs));
    name_ = new QLabel(this);
    name_->setFont(Theme::font(ThemeFont::captionStrong));
    name_->setProperty("role", QStringLiteral("secondary"));
    name_->setVisible(named);
    symbol_ = new SymbolView(QStringLiteral("checkmark"), ThemeColor::secondary, 12, this);
    word_ = new QLabel(this);
    word_->setFont(Theme::font(ThemeFont::captionStrong));
    word_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    reason_ = new ElidedLabel(Qt::ElideRight, this);
    reason_->setFont(Theme::font(ThemeFont::caption));
    reason_->setProperty("role", QStringLiteral("secondary"));
    row->addWidget(name_);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    row->addWidget(word_);
    row->addWidget(reason_, 1);
}

void FitLine::setFit(const OrientationSupport& support, CanvasID canvas) {
    name_->setText(qs(orientationWord(canvas)) + QStringLiteral(":"));
    switch (support.fit) {
    case OrientationFit::recommended:
        symbol_->setSymbol(QStringLiteral("star.fill"), ThemeColor::accent);
        break;
    case OrientationFit::supported:
        symbol_->setSymbol(QStringLiteral("checkmark"), ThemeColor::secondary);
        break;
    case OrientationFit::unsupported:
        symbol_->setSymbol(QStringLiteral("rectangle.slash"), ThemeColor::warn);
        break;
    }
    word_->setText(qs(fitWord(support.fit)));
    setRole(word_, support.fit == OrientationFit::unsupported ? QStringLiteral("warn") : QString());
    reason_->setText(QStringLiteral("\u00B7 ") + QString::fromStdString(support.reason));
    setToolTip(QString::fromStdString(fitTooltip(support, canvas)));
}

QString FitLine::word() const {
    return word_->text();
}

} // namespace divezuz::live
