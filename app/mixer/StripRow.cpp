/*
 * Draws the card behind a mixer row and switches the row between one line and two by its width. A
 * resize runs choose first and place second, so the pieces are placed for the layout that fits the
 * new width. Subclasses supply the widths, the placing and the fill, and use lay and placeLevel to
 * set the geometry.
 */
#include "app/mixer/StripRow.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace divezuz::mixer {

using kit::Theme;

StripRow::StripRow(QWidget* parent) : QWidget(parent) {
    setFixedHeight(wideHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

int StripRow::compactHeight() {
    int xs = static_cast<int>(Theme::space().xs);
    return 3 * xs + 2 * 28;
}

std::vector<QRect> StripRow::lay(const std::vector<Piece>& pieces, QRect band, int spacing) {
    int fixed = 0;
    int flexMinimum = 0;
    int flexCount = 0;
    for (const Piece& piece : pieces) {
        if (piece.flex) {
            flexMinimum += piece.width;
            ++flexCount;
        } else {
            fixed += piece.width;
        }
    }
    int gaps = std::max(static_cast<int>(pieces.size()) - 1, 0) * spacing;
    // In a band 400 wide with fixed pieces of 16 and 82, one flexible piece and spacing 10, the
    // room is 400 − 98 − 20 = 282. It does not drop below the flexible minimums, so in too narrow
    // a band the pieces run past the right edge.
    int room = std::max(band.width() - fixed - gaps, flexMinimum);
    std::vector<QRect> out;
    int x = band.left();
    for (const Piece& piece : pieces) {
        int w = piece.flex ? std::max(room / std::max(flexCount, 1), piece.width) : piece.width;
        int h = piece.height > 0 ? piece.height
                                 : (piece.widget ? piece.widget->sizeHint().height() : band.height());
        h = std::min(h, band.height());
        QRect r(x, band.top() + (band.height() - h) / 2, w, h);
        if (piece.widget) piece.widget->setGeometry(r);
        out.push_back(r);
        x += w + spacing;
    }
    return out;
}

int StripRow::wideWidthFor(int pieceWidths, int gaps) {
    int s = static_cast<int>(Theme::space().s);
    return 2 * s + pieceWidths + gaps * s;
}

void StripRow::placeLevel(QWidget* meter, QWidget* fader, QRect area) {
    int top = area.top() + (area.height() - 28) / 2;
    meter->setGeometry(area.left(), top, area.width(), 10);
    fader->setGeometry(area.left(), top + 12, area.width(), 16);
}

bool StripRow::choose(int width) {
    // A width of exactly wideWidth still counts as wide.
    bool compact = width < wideWidth();
    if (compact == compact_) return false;
    // Set before the height changes, because setFixedHeight can bring on another resizeEvent;
    // choose then finds the flag settled and returns false instead of switching again.
    compact_ = compact;
    layoutChanged();
    // The only time a row asks its list for room: when it changes between one line and two.
    setFixedHeight(compact_ ? compactHeight() : wideHeight);
    return true;
}

void StripRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    choose(width());
    place();
}

void StripRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill().resolve());
    double r = Theme::radius().s;
    p.drawRoundedRect(QRectF(rect()), r, r);
}

} // namespace divezuz::mixer
