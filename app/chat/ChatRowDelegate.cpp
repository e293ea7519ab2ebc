/*
 * Draws chat messages as list rows and tells the list how tall each one is. Both sizeHint and
 * paint go through layOut, which wraps author and text into one QTextLayout, formats the time and
 * works out the row height; sizeHint caches that height by message id, while paint lays the row
 * out afresh. The two must hand layOut the same inner width, or the text painted would wrap
 * differently from the height reserved. Message data comes from the index through ChatListModel's
 * roles, and colours and fonts from Theme.
 */
#include "app/chat/ChatRowDelegate.h"

#include "app/chat/ChatListModel.h"
#include "app/kit/BrandIcon.h"
#include "app/kit/Theme.h"

#include "VavirAzozuzOda/services/ChatMessage.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QTextLayout>

#include <cmath>
#include <map>
#include <tuple>

namespace divezuz::chat {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

/// The mark's bottom edge sits this far below the first line's baseline.
constexpr qreal markDrop = 3;
// sizeHint empties the height cache once it holds more entries than this, so a long-running chat
// cannot grow it without end.
constexpr std::size_t heightCacheLimit = 4096;

Platform brandOf(ChatPlatform platform) {
    return platform == ChatPlatform::youtube ? Platform::youtube : Platform::twitch;
}

/// The kit's brand mark drawn once per platform, scale and appearance.
const QPixmap& markPixmap(ChatPlatform platform, qreal dpr) {
    // The map outlives each call and std::map keeps its elements in place on insertion, so the
    // returned reference stays valid. The scale is keyed in whole hundredths, 1.25 becoming 125,
    // which avoids comparing floating-point keys.
    static std::map<std::tuple<int, int, bool>, QPixmap> cache;
    const auto key = std::tuple(static_cast<int>(platform), static_cast<int>(dpr * 100), Theme::isDark());
    auto it = cache.find(key);
    if (it == cache.end()) {
        kit::BrandIcon icon(brandOf(platform), ChatRowDelegate::markSize);
        // The pixmap has device pixels, 28 by 28 at a scale of 2, and the ratio set on it makes it
        // still draw as 14 by 14.
        QPixmap pixmap(QSize(ChatRowDelegate::markSize, ChatRowDelegate::markSize) * dpr);
        pixmap.setDevicePixelRatio(dpr);
        // A new QPixmap has undefined contents, and rendering with DrawChildren alone paints no
        // window background, so the area around the mark has to be cleared first.
        pixmap.fill(Qt::transparent);
        icon.render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
        it = cache.emplace(key, pixmap).first;
    }
    return it->second;
}

/// The locale's short time without seconds (some locales' short form keeps them).
const QString& hourAndMinute() {
    // Worked out once and kept for the life of the process, so a later change of the system locale
    // is not picked up. The seconds go together with their separator: "HH:mm:ss" becomes "HH:mm".
    static const QString format = QLocale::system()
                                      .timeFormat(QLocale::ShortFormat)
                                      .remove(QRegularExpression(QStringLiteral("[.:]ss")));
    return format;
}

QFont authorFont() {
    QFont font = Theme::font(ThemeFont::body);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont timeFont() {
    QFont font = Theme::font(ThemeFont::stat);
    font.setWeight(QFont::Medium);
    return font;
}

} // namespace

ChatRowDelegate::ChatRowDelegate(QWidget* view, QObject* parent) : QStyledItemDelegate(parent), view_(view) {}

int ChatRowDelegate::rowWidth() const {
    // Takes the list's spacing off both sides, so a 320 wide viewport gives rows of 314. The floor
    // of 60 keeps the width usable while the view is very narrow or not laid out yet.
    return std::max(60, view_->width() - 2 * spacing);
}

// Fills the three output parameters for one row; `height` receives the full row height. `width` is
// the space inside the insets, and the layout's coordinates start at that space's top left corner.
void ChatRowDelegate::layOut(const QModelIndex& index, int width, QTextLayout& text, QString& time,
                             qreal& height) const {
    // The model gives the time in seconds with a fraction, and Qt wants whole milliseconds: 1.5
    // becomes 1500.
    const auto at = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(index.data(ChatListModel::timeRole).toDouble() * 1000.0));
    time = QLocale::system().toString(at.time(), hourAndMinute());
    const qreal timeWidth = QFontMetricsF(timeFont()).horizontalAdvance(time);

    const QString author = index.data(ChatListModel::authorRole).toString();
    // Plain text: nothing in a message is ever read as markup.
    text.setText(author + QStringLiteral("  ") + index.data(ChatListModel::textRole).toString());
    text.setFont(Theme::font(ThemeFont::body));
    // The name's heavier font has to be part of the layout itself, as it changes the glyph widths
    // and so where lines break. The colour does not, so paint adds it later.
    QTextLayout::FormatRange name;
    name.start = 0;
    name.length = static_cast<int>(author.size());
    name.format.setFont(authorFont());
    text.setFormats({name});
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text.setTextOption(wrap);

    // Every line leaves room for the mark on the left and the time on the right, not just the
    // first. With a width of 300 and a time 30 wide, that is 300 - 14 - 6 - 6 - 30 = 244.
    const qreal lineWidth = std::max<qreal>(20, width - markSize - gap - gap - timeWidth);
    qreal y = 0;
    text.beginLayout();
    for (QTextLine line = text.createLine(); line.isValid(); line = text.createLine()) {
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(markSize + gap, y));
        y += line.height();
    }
    text.endLayout();
    // When the mark reaches above the first line, the text moves down to make room.
    const qreal ascent = text.lineCount() > 0 ? text.lineAt(0).ascent() : 0;
    // The mark's top is at baseline + 3 - 14. With an ascent of 9 that would be 2 above the row,
    // so the text moves down by 14 - 3 - 9 = 2; an ascent of 11 or more needs no shift.
    const qreal shift = std::max<qreal>(0, markSize - markDrop - ascent);
    if (shift > 0) text.setPosition(QPointF(0, shift));
    height = std::max<qreal>(y + shift, markSize);
}

QSize ChatRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const int width = rowWidth();
    // The cached heights hold for one width only, since another width wraps the text elsewhere. A
    // resize therefore drops them all.
    if (width != heightsWidth_ || static_cast<std::size_t>(heights_.size()) > heightCacheLimit) {
        heights_.clear();
        heightsWidth_ = width;
    }
    const QString id = index.data(ChatListModel::idRole).toString();
    if (auto it = heights_.constFind(id); it != heights_.constEnd()) return {width, *it};
    QTextLayout text;
    QString time;
    qreal height = 0;
    // The inset comes off both sides here just as paint takes it off option.rect: a row of 314
    // lays out at 300 in both.
    layOut(index, width - 2 * inset, text, time, height);
    // Rounded up, because a height of 33.2 cut to 33 would clip the last line.
    const int h = static_cast<int>(std::ceil(height));
    heights_.insert(id, h);
    return {width, h};
}

void ChatRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    painter->save();
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, kit::withOpacity(Theme::color(ThemeColor::accent), 0.15));
    const QRect inner = option.rect.adjusted(inset, 0, -inset, 0);
    QTextLayout text;
    QString time;
    qreal height = 0;
    layOut(index, inner.width(), text, time, height);
    const QPointF origin = inner.topLeft();

    // The range covers just the author's characters at the start of the text. A message without a
    // colour of its own gets the accent.
    QTextLayout::FormatRange name;
    name.start = 0;
    name.length = static_cast<int>(index.data(ChatListModel::authorRole).toString().size());
    name.format.setFont(authorFont());
    const QVariant rgb = index.data(ChatListModel::colorRole);
    name.format.setForeground(rgb.isValid() ? kit::colorFromToken(rgb.toUInt())
                                            : Theme::color(ThemeColor::accent));
    painter->setPen(Theme::color(ThemeColor::text));
    text.draw(painter, origin, {name});

    // The shift from layOut sits in the text's position, so it has to be added to the first line's
    // own offset. Mark and time both hang on this baseline and so stay level with the first line
    // however far the text moved.
    const qreal baseline = text.lineCount() > 0
                               ? text.position().y() + text.lineAt(0).y() + text.lineAt(0).ascent()
                               : markSize - markDrop;
    const auto platform = static_cast<ChatPlatform>(index.data(ChatListModel::platformRole).toInt());
    painter->drawPixmap(origin + QPointF(0, baseline + markDrop - markSize),
                        markPixmap(platform, painter->device()->devicePixelRatioF()));

    painter->setFont(timeFont());
    painter->setPen(Theme::color(ThemeColor::tertiary));
    // Measured with the same font as in layOut, so the time ends at the trailing edge and fits the
    // space kept free for it.
    const qreal timeWidth = QFontMetricsF(timeFont()).horizontalAdvance(time);
    painter->drawText(origin + QPointF(inner.width() - timeWidth, baseline), time);
    painter->restore();
}

} // namespace divezuz::chat
