/*
 * Lays out a fixed-width label and its controls in one horizontal line, closed by a stretch that
 * keeps them to the left. The constructor passes its controls through add(), which also serves
 * later callers, so both get the same order and alignment.
 */
#include "app/props/PropertyRow.h"

#include "app/kit/Theme.h"

#include <QHBoxLayout>
#include <QLabel>

namespace divezuz::props {

namespace {

void tintLabel(QLabel* label, kit::ThemeColor token) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kit::Theme::color(token));
    label->setPalette(palette);
}

} // namespace

PropertyRow::PropertyRow(const QString& label, std::initializer_list<QWidget*> content, Alignment alignment,
                         QWidget* parent)
    : QWidget(parent), label_(new QLabel(label, this)), row_(new QHBoxLayout(this)),
      alignment_(alignment == Alignment::top ? Qt::AlignTop : Qt::AlignVCenter) {
    const auto& space = kit::Theme::space();
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(int(space.m));
    // A floor for the row, not its minimum: a taller control must still get its own height.
    row_->addStrut(24);
    label_->setFixedWidth(120);
    tintLabel(label_, kit::ThemeColor::secondary);
    if (alignment == Alignment::top) label_->setContentsMargins(0, int(space.xs), 0, 0);
    row_->addWidget(label_, 0, alignment_);
    for (QWidget* w : content)
        add(w);
    row_->addStretch(1);
}

// The strut counts as a spacer item too. A finished row with one control holds strut, label,
// control and stretch, 4 items, so the next control goes in at index 3. While the constructor is
// still adding, the last item is a widget and the control is appended.
void PropertyRow::add(QWidget* content) {
    // Before the closing stretch, once it is there.
    int at = row_->count() > 1 && row_->itemAt(row_->count() - 1)->spacerItem() ? row_->count() - 1
                                                                                : row_->count();
    row_->insertWidget(at, content, 0, alignment_);
}

// Has no parent yet; the row or layout it is added to takes it over.
QLabel* PropertyRow::hint(const QString& text) {
    auto* label = new QLabel(text);
    tintLabel(label, kit::ThemeColor::tertiary);
    return label;
}

} // namespace divezuz::props
