#include "app/window/EmptySceneHint.h"

#include "app/kit/Icons.h"
#include "app/kit/Theme.h"

#include <QBoxLayout>
#include <QLabel>

namespace divezuz::window {

using kit::Theme;
using kit::ThemeFont;

EmptySceneHint::EmptySceneHint(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(title() + QStringLiteral(". ") + message());
    QColor ink(255, 255, 255, static_cast<int>(0.85 * 255));
    QString style = QStringLiteral("color: %1; background: transparent;").arg(ink.name(QColor::HexArgb));
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(static_cast<int>(Theme::space().s));
    stack->addStretch();
    auto* symbol = new QLabel(this);
    symbol->setPixmap(
        kit::Icons::pixmap(QStringLiteral("rectangle.dashed.badge.record"), ink, 28, devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignHCenter);
    auto* heading = new QLabel(title(), this);
    QFont headline = Theme::font(ThemeFont::headline);
    headline.setWeight(QFont::DemiBold);
    heading->setFont(headline);
    heading->setAlignment(Qt::AlignHCenter);
    auto* text = new QLabel(message(), this);
    text->setFont(Theme::font(ThemeFont::body));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    text->setMaximumWidth(300);
    for (QLabel* label : {heading, text}) {
        label->setStyleSheet(style);
    }
    stack->addWidget(symbol, 0, Qt::AlignHCenter);
    stack->addWidget(heading, 0, Qt::AlignHCenter);
    stack->addWidget(text, 0, Qt::AlignHCenter);
    stack->addStretch();
}

} // namespace divezuz::window
