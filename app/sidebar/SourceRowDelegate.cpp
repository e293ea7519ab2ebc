#include "app/sidebar/SourceRowDelegate.h"

#include "app/kit/Icons.h"
#include "app/kit/Theme.h"
#include "app/live/QtText.h"
#include "app/sidebar/LayerTreeModel.h"
#include "app/sidebar/NameField.h"
#include "app/sidebar/SceneListRules.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace divezuz::sidebar {

using kit::Icons;
using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

constexpr int sourceRowMinimumHeight = 28;
constexpr int symbolWidth = 18;
constexpr int badgeSize = 12;

int sourceRowGap() {
    return static_cast<int>(Theme::space().s + 0.5);
}

struct RowParts {
    QRect symbol;
    QRect text;
    QRect lock;
    QRect filters;
    QRect eye;
};

RowParts parts(const QRect& row, const SourceRowLook& look) {
    RowParts p;
    p.eye = SourceRowDelegate::eyeRect(row);
    int right = p.eye.left() - 2;
    if (look.filters > 0) {
        p.filters = QRect(right - badgeSize, row.center().y() - badgeSize / 2, badgeSize, badgeSize);
        right = p.filters.left() - sourceRowGap();
    }
    if (look.locked) {
        p.lock = QRect(right - badgeSize, row.center().y() - badgeSize / 2, badgeSize, badgeSize);
        right = p.lock.left() - sourceRowGap();
    }
    p.symbol = QRect(row.left() + 2, row.top(), symbolWidth, row.height());
    int left = p.symbol.right() + 1 + sourceRowGap();
    p.text = QRect(left, row.top(), std::max(0, right - left), row.height());
    return p;
}

void drawSymbol(QPainter& painter, const QString& symbol, ThemeColor color, const QRect& box, int size) {
    qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QPixmap pixmap = Icons::pixmap(symbol, Theme::color(color), size, ratio);
    painter.drawPixmap(QPoint(box.center().x() - size / 2 + 1, box.center().y() - size / 2 + 1), pixmap);
}

} // namespace

SourceRowDelegate::SourceRowDelegate(const LayerTreeModel& rows, QObject* parent)
    : QStyledItemDelegate(parent), rows_(rows) {}

QRect SourceRowDelegate::eyeRect(const QRect& row) {
    return QRect(row.right() - eyeSize, row.center().y() - eyeSize / 2 + 1, eyeSize, eyeSize);
}

void SourceRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const SourceRowLook* look = rows_.look(index);
    if (!look) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QRect r = option.rect;
    if (option.state & QStyle::State_Selected) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(kit::withOpacity(Theme::color(ThemeColor::accent), 0.18));
        painter->drawRoundedRect(r.adjusted(0, 1, -2, -1), Theme::radius().s, Theme::radius().s);
    } else if (option.state & QStyle::State_MouseOver) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(kit::withOpacity(Theme::color(ThemeColor::text), 0.05));
        painter->drawRoundedRect(r.adjusted(0, 1, -2, -1), Theme::radius().s, Theme::radius().s);
    }
    RowParts p = parts(r, *look);
    drawSymbol(*painter, live::qs(look->symbol), look->warn ? ThemeColor::warn : ThemeColor::secondary,
               p.symbol, 16);

    QFont body = Theme::font(ThemeFont::body);
    QFont caption = Theme::font(ThemeFont::caption);
    QFontMetrics bodyMetrics(body);
    QFontMetrics captionMetrics(caption);
    int textHeight = bodyMetrics.height() + (look->status ? 1 + captionMetrics.height() : 0);
    int top = p.text.top() + (p.text.height() - textHeight) / 2;
    painter->setFont(body);
    painter->setPen(Theme::color(ThemeColor::text));
    QRect nameLine(p.text.left(), top, p.text.width(), bodyMetrics.height());
    painter->drawText(nameLine, Qt::AlignVCenter | Qt::AlignLeft,
                      bodyMetrics.elidedText(live::qs(look->name), Qt::ElideRight, p.text.width()));
    if (look->status) {
        painter->setFont(caption);
        painter->setPen(Theme::color(look->statusWarn ? ThemeColor::warn : ThemeColor::secondary));
        QRect statusLine(p.text.left(), nameLine.bottom() + 2, p.text.width(), captionMetrics.height());
        painter->drawText(statusLine, Qt::AlignVCenter | Qt::AlignLeft,
                          captionMetrics.elidedText(live::qs(*look->status), Qt::ElideRight, p.text.width()));
    }
    if (look->locked)
        drawSymbol(*painter, QStringLiteral("lock.fill"), ThemeColor::tertiary, p.lock, badgeSize);
    if (look->filters > 0) {
        drawSymbol(*painter, QStringLiteral("camera.filters"), ThemeColor::tertiary, p.filters, badgeSize);
    }
    drawSymbol(*painter, live::qs(look->eyeSymbol), look->visible ? ThemeColor::text : ThemeColor::tertiary,
               p.eye, 14);
    painter->restore();
}

QSize SourceRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const SourceRowLook* look = rows_.look(index);
    int text = QFontMetrics(Theme::font(ThemeFont::body)).height() + 10;
    if (look && look->status) text += QFontMetrics(Theme::font(ThemeFont::caption)).height() + 1;
    return {200, std::max(sourceRowMinimumHeight, text)};
}

QWidget* SourceRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                         const QModelIndex&) const {
    return new NameField(QStringLiteral("sourceNameField"), parent);
}

void SourceRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const {
    const SourceRowLook* look = rows_.look(index);
    if (!look) return;
    QRect text = parts(option.rect, *look).text;
    QFontMetrics metrics(Theme::font(ThemeFont::body));
    editor->setGeometry(QRect(text.left() - 2, option.rect.center().y() - metrics.height() / 2 - 3,
                              text.width() + 2, metrics.height() + 6));
}

bool SourceRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
    const SourceRowLook* look = rows_.look(index);
    if (!look || !event || event->type() != QEvent::ToolTip) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    RowParts p = parts(option.rect, *look);
    QString tip;
    if (p.eye.contains(event->pos())) {
        tip = live::qs(look->eyeHelp);
    } else if (look->locked && p.lock.contains(event->pos())) {
        tip = QStringLiteral("Locked");
    } else if (look->filters > 0 && p.filters.contains(event->pos())) {
        tip = live::qs(look->filterHelp);
    } else if (look->status && p.text.contains(event->pos())) {
        // The row cuts a long reason short; pointing at it shows all of it.
        tip = live::qs(*look->status);
    }
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

} // namespace divezuz::sidebar
