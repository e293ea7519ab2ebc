/*
 * Draws the tiles a streaming destination is picked from and lays them out in as many evenly
 * stretched columns as fit. The grid builds one tile per offered platform, and a click hands that
 * tile's platform to the callback given at construction. Tiles paint themselves from the theme and
 * work out their size from the same fonts, padding and texts, and the widest of those sizes helps
 * set the column count. The count is worked out at construction and again on resize, but the
 * layout is rebuilt only when it changes.
 */
#include "app/kit/AddDestinationGrid.h"

#include "VavirAzozuzOda/destinations/PlatformSpec.h"
#include "app/kit/BrandIcon.h"
#include "app/kit/Surface.h"
#include "app/kit/Theme.h"

#include <QGridLayout>
#include <QPainter>
#include <QResizeEvent>

namespace divezuz::kit {

namespace {
constexpr int badgeSize = 26;

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}
} // namespace

QString tileTitle(Platform platform) {
    return platform == Platform::custom ? QStringLiteral("Custom") : qs(displayName(platform));
}

QString tileHint(Platform platform) {
    if (platform == Platform::custom) {
        return QStringLiteral("Any RTMP server");
    }
    return spec(platform).bestOrientation() == CanvasID::vertical ? QStringLiteral("Best in portrait")
                                                                  : QStringLiteral("Best in landscape");
}

DestinationTile::DestinationTile(Platform platform, QWidget* parent)
    : QAbstractButton(parent), platform_(platform) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Add %1").arg(qs(displayName(platform))));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* badge = new BrandIcon(platform, badgeSize, this);
    int pad = static_cast<int>(Theme::space().s);
    badge->move(pad, pad + 2);
    // Mouse events pass to the button beneath instead of stopping at the badge that lies over it.
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize DestinationTile::sizeHint() const {
    int pad = static_cast<int>(Theme::space().s);
    QFontMetrics title(Theme::font(ThemeFont::label));
    QFontMetrics hint(Theme::font(ThemeFont::stat));
    int textWidth =
        std::max(title.horizontalAdvance(tileTitle(platform_)), hint.horizontalAdvance(tileHint(platform_)));
    int height = std::max(badgeSize, title.height() + hint.height());
    // Mirrors the measures in paintEvent, so change both together: with a pad of 8, a text 100
    // wide and two lines totalling 30 high, this gives 16 + 26 + 8 + 100 + 4 = 154 by 16 + 30 + 4
    // = 50.
    return {2 * pad + badgeSize + 8 + textWidth + 4, 2 * pad + height + 4};
}

void DestinationTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSurface(painter, QRectF(rect()).adjusted(1.5, 1, -1.5, -3), SurfaceLevel::card,
                 Theme::radius().s + 2);
    int pad = static_cast<int>(Theme::space().s);
    double x = pad + badgeSize + 8;
    QFont titleFont = Theme::font(ThemeFont::label);
    QFont hintFont = Theme::font(ThemeFont::stat);
    QFontMetrics title(titleFont);
    QFontMetrics hint(hintFont);
    // Centres the two lines as one block above the 3 pixels left free under the card: a height of
    // 50 and lines of 15 each give (50 - 3 - 30) / 2 = 8.5.
    double top = (height() - 3 - title.height() - hint.height()) / 2.0;
    painter.setFont(titleFont);
    painter.setPen(Theme::color(ThemeColor::text));
    // Drawing at a point places the baseline there, so the ascent is added to get from the top of
    // the line to it.
    painter.drawText(QPointF(x, top + title.ascent()), tileTitle(platform_));
    painter.setFont(hintFont);
    painter.setPen(Theme::color(ThemeColor::tertiary));
    painter.drawText(QPointF(x, top + title.height() + hint.ascent()), tileHint(platform_));
}

AddDestinationGrid::AddDestinationGrid(std::function<void(Platform)> pick, int minColumnWidth, int spacing,
                                       QWidget* parent)
    : QWidget(parent), pick_(std::move(pick)), minColumnWidth_(minColumnWidth), spacing_(spacing) {
    setMinimumWidth(250);
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(spacing_);
    grid_->setVerticalSpacing(8);
    for (Platform platform : offeredPlatforms) {
        auto* tile = new DestinationTile(platform, this);
        connect(tile, &QAbstractButton::clicked, this, [this, platform] {
            if (pick_) {
                pick_(platform);
            }
        });
        tiles_.push_back(tile);
    }
    // Must follow the loop, as the column width comes from the tiles. The count starts at 0 and a
    // computed one is at least 1, so this first call does lay them out.
    reflow();
}

void AddDestinationGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    reflow();
}

void AddDestinationGrid::reflow() {
    int width = std::max(this->width(), minimumWidth());
    // A column is as wide as the widest tile needs, so no title or hint is cut.
    int columnWidth = minColumnWidth_;
    for (const DestinationTile* tile : tiles_)
        columnWidth = std::max(columnWidth, tile->sizeHint().width());
    // The last column has no gap after it, so one spacing is added to the width before dividing:
    // width 500, columns of 150 and spacing 8 give 508 / 158 = 3. A width too small for one column
    // still gets one.
    int columns = std::max(1, (width + spacing_) / (columnWidth + spacing_));
    if (columns == columns_) {
        return;
    }
    columns_ = columns;
    for (DestinationTile* tile : tiles_) {
        grid_->removeWidget(tile);
    }
    // A grid layout keeps its column count after its widgets are removed, so going from 3 columns
    // to 2 would leave an empty third one still claiming its share of the width.
    for (int column = 0; column < grid_->columnCount(); ++column) {
        grid_->setColumnStretch(column, 0);
    }
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        // Fills row by row: with 3 columns, index 4 lands in row 1, column 1.
        grid_->addWidget(tiles_[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
    }
    for (int column = 0; column < columns; ++column) {
        grid_->setColumnStretch(column, 1);
    }
}

} // namespace divezuz::kit
