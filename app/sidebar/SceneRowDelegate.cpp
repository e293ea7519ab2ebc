/*
 * Draws a scene row as marker, elided name and right-aligned key hint, and places the field that
 * edits the name. Painting and editor placement both measure the hint and go through nameRect, so
 * the field lands over the name it replaces. Row content is read straight from the scene list
 * model instead of through item roles.
 */
#include "app/sidebar/SceneRowDelegate.h"

#include "app/kit/Theme.h"
#include "app/live/QtText.h"
#include "app/sidebar/NameField.h"
#include "app/sidebar/SceneListModel.h"
#include "app/sidebar/SceneMarker.h"

#include <QPainter>

#include <algorithm>

namespace divezuz::sidebar {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

constexpr int minimumHeight = 28;

int gap() {
    // Adding 0.5 before the cast rounds a positive spacing to the nearest whole pixel.
    return static_cast<int>(Theme::space().s + 0.5);
}

/// Where the name (or its field) goes: after the marker, before the hint.
QRect nameRect(const QRect& row, int hintWidth) {
    // With a gap of 8, a row spanning x 0 to 199 and a hint 40 wide, the name starts at 27 and is
    // 199 - 8 - 40 - 8 - 27 = 116 wide. A row too narrow for its hint gives width 0, not a
    // negative one.
    int left = row.left() + gap() + static_cast<int>(SceneMarker::size) + gap();
    return QRect(left, row.top(), std::max(0, row.right() - gap() - hintWidth - gap() - left), row.height());
}

} // namespace

SceneRowDelegate::SceneRowDelegate(const SceneListModel& rows, QObject* parent)
    : QStyledItemDelegate(parent), rows_(rows) {}

void SceneRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    // Only the row number is looked up, so the view must show this very model, not a proxy that
    // sorts or filters it.
    const SceneRow* row = rows_.row(index);
    if (!row) return;
    painter->save();
    QRect r = option.rect;
    if (option.state & QStyle::State_MouseOver) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(kit::withOpacity(Theme::color(ThemeColor::text), 0.05));
        painter->drawRoundedRect(r.adjusted(2, 1, -2, -1), Theme::radius().s, Theme::radius().s);
    }
    // Centres ending in .5 put the 11-wide frame on whole coordinates: in a row 28 high from y 0,
    // the centre is 13.5 and the frame starts at 8.
    SceneMarker::paint(*painter, QPointF(r.left() + gap() + SceneMarker::size / 2, r.center().y() + 0.5),
                       markerLook(row->program, row->preview, row->live));

    QFont hintFont = Theme::font(ThemeFont::stat);
    QString hint = live::qs(row->hint);
    // Without a hint the width is 0 and the name takes over that space.
    int hintWidth = hint.isEmpty() ? 0 : QFontMetrics(hintFont).horizontalAdvance(hint);
    if (!hint.isEmpty()) {
        painter->setFont(hintFont);
        painter->setPen(Theme::color(ThemeColor::tertiary));
        painter->drawText(QRect(r.right() - gap() - hintWidth, r.top(), hintWidth, r.height()),
                          Qt::AlignVCenter | Qt::AlignRight, hint);
    }
    QRect name = nameRect(r, hintWidth);
    QFont body = Theme::font(ThemeFont::body);
    painter->setFont(body);
    painter->setPen(Theme::color(row->program || row->preview ? ThemeColor::text : ThemeColor::secondary));
    // Eliding uses the metrics of the font just set, so the shortened name fits its rectangle.
    painter->drawText(name, Qt::AlignVCenter | Qt::AlignLeft,
                      QFontMetrics(body).elidedText(live::qs(row->name), Qt::ElideRight, name.width()));
    painter->restore();
}

QSize SceneRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    int text = QFontMetrics(Theme::font(ThemeFont::body)).height() + 10;
    // Text 16 high gives 26 and is raised to 28; text 20 high gives 30, so larger fonts are not
    // clipped.
    return {200, std::max(minimumHeight, text)};
}

QWidget* SceneRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                        const QModelIndex&) const {
    // The base delegate fills the field from the model's EditRole and hands the edited text to
    // setData.
    return new NameField(QStringLiteral("sceneNameField"), parent);
}

void SceneRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
    const SceneRow* row = rows_.row(index);
    // Must use the same font as paint does for the hint, or the field would not line up with the
    // name.
    int hintWidth = row && !row->hint.empty()
                        ? QFontMetrics(Theme::font(ThemeFont::stat)).horizontalAdvance(live::qs(row->hint))
                        : 0;
    // Reaches 2 further left than the name and leaves 3 free above and below, so a row 28 high
    // gets a field 22 high.
    editor->setGeometry(nameRect(option.rect, hintWidth).adjusted(-2, 3, 0, -3));
}

} // namespace divezuz::sidebar
