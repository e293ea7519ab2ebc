#include "app/window/EmptySceneHint.h"

#include "app/kit/Icons.h"
#include "app/kit/Theme.h"

#include <QBoxLayout>
#include <QLabel>

#include <algorithm>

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
    text_ = text;
    text->setFont(Theme::font(ThemeFont::body));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    for (QLabel* label : {heading, text}) {
        label->setStyleSheet(style);
    }
    stack->addWidget(symbol, 0, Qt::AlignHCenter);
    stack->addWidget(heading, 0, Qt::AlignHCenter);
    stack->addWidget(text, 0, Qt::AlignHCenter);
    stack->addStretch();
}

// A centred label in a box layout gets its one-line size hint, which cuts the sentence after a few
// words; sizing it from the room the hint has lets it wrap onto as many lines as it needs.
void EmptySceneHint::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QMargins margins = contentsMargins() + layout()->contentsMargins();
    const int width = std::max(40, std::min(300, this->width() - margins.left() - margins.right()));
    text_->setFixedSize(width, text_->heightForWidth(width));
}

} // namespace divezuz::window
