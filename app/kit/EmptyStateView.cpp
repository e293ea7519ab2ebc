/*
 * Builds the centred column once, in the constructor: the badge, the two texts, then the optional
 * actions. Fonts and spacing are read at that moment, while the badge asks the theme for its
 * accent at each paint and so follows a later colour change when repainted.
 */
#include "app/kit/EmptyStateView.h"

#include "app/kit/Icons.h"
#include "app/kit/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace divezuz::kit {

namespace {

/// The 48-point disc behind the symbol.
class SymbolBadge : public QWidget {
public:
    SymbolBadge(QString symbol, QWidget* parent) : QWidget(parent), symbol_(std::move(symbol)) {
        setFixedSize(48, 48);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor accent = Theme::color(ThemeColor::accent);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(accent, 0.12));
        painter.drawEllipse(rect());
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withOpacity(accent, 0.25), 0.5));
        // A pen straddles its path, so insetting by half of its 0.5 width keeps the ring within
        // the widget: the path runs from 0.25 to 47.75 and the stroke reaches 0 and 48.
        painter.drawEllipse(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25));
        QPixmap glyph = Icons::pixmap(symbol_, accent, 22, devicePixelRatioF());
        // 13 is (48 - 22) / 2, which centres the glyph.
        painter.drawPixmap(QPointF(13, 13), glyph);
    }

private:
    QString symbol_;
};

} // namespace

EmptyStateView::EmptyStateView(const QString& symbol, const QString& title, const QString& message,
                               QWidget* actions, QWidget* parent)
    : QWidget(parent) {
    const SpaceTokens& space = Theme::space();
    auto* stack = new QVBoxLayout(this);
    // Placed by hand over a list's viewport, it must take that width and wrap its message there, not
    // hold to the layout's minimum and run past the list's edge.
    stack->setSizeConstraint(QLayout::SetNoConstraint);
    // Layouts take whole numbers, so a fractional token is cut: 12.5 becomes 12.
    int inset = static_cast<int>(space.l);
    stack->setContentsMargins(inset, inset, inset, inset);
    stack->setSpacing(static_cast<int>(space.m));
    stack->addWidget(new SymbolBadge(symbol, this), 0, Qt::AlignHCenter);

    // A layout of its own lets title and message use the xs spacing while the outer items keep m.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(static_cast<int>(space.xs));
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setFont(Theme::font(ThemeFont::headline));
    titleLabel->setAlignment(Qt::AlignHCenter);
    message_ = new QLabel(message, this);
    message_->setFont(Theme::font(ThemeFont::body));
    message_->setProperty("role", QStringLiteral("secondary"));
    message_->setAlignment(Qt::AlignHCenter);
    message_->setWordWrap(true);
    texts->addWidget(titleLabel);
    texts->addWidget(message_);
    stack->addLayout(texts);
    if (actions) {
        actions->setParent(this);
        stack->addWidget(actions, 0, Qt::AlignHCenter);
    }
}

} // namespace divezuz::kit
