/*
 * Keeps one copy of the last status and draws a row from it: symbol, sentence, flat button.
 * setStatus() replaces the copy, writes the text, shows or hides the button, then calls restyle(),
 * which picks symbol and colours from that same copy. A palette change runs restyle() again, so
 * the colours follow the theme without a new status.
 */
#include "app/documents/DocumentStatusView.h"

#include "app/kit/FileReveal.h"
#include "app/kit/Theme.h"
#include "app/live/QtText.h"
#include "app/live/SymbolView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace divezuz::documents {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

DocumentStatusView::DocumentStatusView(QWidget* parent) : QWidget(parent) {
    // The click handler looks this member up at click time, so a function assigned later takes
    // effect with no reconnecting.
    reveal = kit::showInFileManager;
    setObjectName(QStringLiteral("documentStatus"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(static_cast<int>(Theme::space().s));
    symbol_ = new live::SymbolView(QStringLiteral("checkmark.circle"), ThemeColor::secondary, 14, this);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);
    text_ = new QLabel(this);
    text_->setWordWrap(true);
    // File names and failure reasons land here, so a "<b>" inside one must appear as typed and not
    // as rich text.
    text_->setTextFormat(Qt::PlainText);
    text_->setFont(Theme::font(ThemeFont::body));
    // Two lines at most.
    text_->setMaximumHeight(QFontMetrics(text_->font()).lineSpacing() * 2 + 2);
    row->addWidget(text_, 1, Qt::AlignVCenter);
    show_ = new QPushButton(QStringLiteral("Show in File Manager"), this);
    show_->setFlat(true);
    show_->setAutoDefault(false);
    show_->setCursor(Qt::PointingHandCursor);
    show_->setFont(Theme::font(ThemeFont::body));
    show_->hide();
    row->addWidget(show_, 0, Qt::AlignVCenter);
    connect(show_, &QPushButton::clicked, this, [this] {
        if (status_.reveal && reveal) reveal(live::qs(status_.reveal->string()));
    });
    restyle();
}

void DocumentStatusView::setStatus(const DocumentStatus& status) {
    status_ = status;
    text_->setText(live::qs(status.text));
    show_->setVisible(status.reveal.has_value());
    restyle();
}

QPushButton* DocumentStatusView::revealButton() const {
    // Answers from the status because isVisible() would also be false while the window itself is
    // not shown.
    return status_.reveal ? show_ : nullptr;
}

void DocumentStatusView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // restyle() sets palettes on the child widgets only, so it does not bring this handler back in
    // a loop.
    if (event->type() == QEvent::PaletteChange) restyle();
}

void DocumentStatusView::restyle() {
    const ThemeColor tint = status_.isError ? ThemeColor::warn : ThemeColor::secondary;
    symbol_->setSymbol(status_.isError ? QStringLiteral("exclamationmark.triangle")
                                       : QStringLiteral("checkmark.circle"),
                       tint);
    QPalette palette = text_->palette();
    palette.setColor(QPalette::WindowText, Theme::color(tint));
    text_->setPalette(palette);
    QPalette link = show_->palette();
    link.setColor(QPalette::ButtonText, Theme::color(ThemeColor::accent));
    show_->setPalette(link);
}

} // namespace divezuz::documents
