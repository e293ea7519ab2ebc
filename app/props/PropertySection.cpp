/*
 * Stacks a bold title above a card surface and keeps the card's own layout, so that add() places
 * content inside the card and not beside the title.
 */
#include "app/props/PropertySection.h"

#include "app/kit/Surface.h"
#include "app/kit/Theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace divezuz::props {

PropertySection::PropertySection(const QString& title, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title, this)) {
    const auto& space = kit::Theme::space();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(space.s));
    QFont headline = kit::Theme::font(kit::ThemeFont::headline);
    headline.setWeight(QFont::DemiBold);
    title_->setFont(headline);
    title_->setAccessibleDescription(QStringLiteral("heading"));
    column->addWidget(title_);
    auto* card = new kit::Surface(kit::SurfaceLevel::card, kit::Theme::radius().m, this);
    card_ = new QVBoxLayout(card);
    card_->setContentsMargins(int(space.m), int(space.m), int(space.m), int(space.m));
    card_->setSpacing(int(space.s));
    column->addWidget(card);
}

// The card becomes the content's parent and so its owner. The same pointer comes back, so a caller
// can create, add and keep a widget in one expression.
QWidget* PropertySection::add(QWidget* content) {
    card_->addWidget(content);
    return content;
}

} // namespace divezuz::props
