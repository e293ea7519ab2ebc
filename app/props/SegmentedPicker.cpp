/*
 * Shows a row of checkable buttons of which at most one is checked. A button's group id is its
 * position in the segment list, and that number is what a click delivers, what showChosen()
 * compares and what the callback receives. The picker itself keeps the choice single, through
 * showChosen(), because the group is not exclusive.
 */
#include "app/props/SegmentedPicker.h"

#include "app/kit/Icons.h"
#include "app/kit/Theme.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QToolButton>

namespace divezuz::props {

SegmentedPicker::SegmentedPicker(const std::vector<Segment>& segments, int width,
                                 std::function<void(int)> choose, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)), choose_(std::move(choose)) {
    setFixedWidth(width);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    int index = 0;
    for (const Segment& s : segments) {
        auto* button = new QToolButton(this);
        button->setCheckable(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setAccessibleName(s.text);
        button->setToolTip(s.text);
        if (s.symbol.isEmpty()) {
            button->setText(s.text);
        } else {
            button->setIcon(
                QIcon(kit::Icons::pixmap(s.symbol, kit::Theme::color(kit::ThemeColor::text), 16, 2)));
            button->setIconSize(QSize(16, 16));
        }
        // Ids count from 0 in list order: three segments get 0, 1 and 2.
        group_->addButton(button, index++);
        line->addWidget(button);
    }
    // The chosen segment must stand out in both appearances, which the style's own checked state does not.
    QColor chosen = kit::Theme::color(kit::ThemeColor::accent);
    // The translucent accent needs the HexArgb form below, since a plain colour name would drop
    // its alpha.
    chosen.setAlphaF(0.35f);
    setStyleSheet(
        QStringLiteral("QToolButton { border: 1px solid %1; background-color: %2; padding: 2px 6px; } "
                       "QToolButton:checked { background-color: %3; }")
            .arg(kit::Theme::color(kit::ThemeColor::border).name(QColor::HexArgb),
                 kit::Theme::color(kit::ThemeColor::cardRaised).name(QColor::HexArgb),
                 chosen.name(QColor::HexArgb)));
    // An exclusive group refuses to uncheck its checked button, so showChosen(-1) could not clear
    // the choice.
    group_->setExclusive(false);
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
        // A click on the chosen segment keeps it chosen and is no change.
        int before = chosen_;
        showChosen(id);
        if (id != before && choose_) choose_(id);
    });
    showChosen(-1);
}

void SegmentedPicker::showChosen(int index) {
    chosen_ = index;
    for (QAbstractButton* button : group_->buttons()) {
        QSignalBlocker quiet(button);
        button->setChecked(group_->id(button) == index);
    }
}

// Null when no segment has this index. The cast holds because the constructor adds only tool
// buttons to the group.
QToolButton* SegmentedPicker::segment(int index) const {
    return static_cast<QToolButton*>(group_->button(index));
}

} // namespace divezuz::props
