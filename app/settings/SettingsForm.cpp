/*
 * Builds a scrolling column of cards and provides helpers that put values into controls silently.
 * A section creates a card and makes it the current one; rows, wide content and notes all pass
 * through addToCard into that card, so the order of calls is the order on screen. finish comes
 * last, because it adds the stretch that pushes the sections to the top. The show helpers block a
 * control's signals while they change it, so that showing model state is not taken for a user's
 * edit.
 */
#include "app/settings/SettingsForm.h"

#include "app/kit/SmallViews.h"
#include "app/kit/Surface.h"
#include "app/live/LabelRole.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace divezuz::settings {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

TokenFill::TokenFill(ThemeColor color, QWidget* parent) : QWidget(parent), color_(color) {}

void TokenFill::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::color(color_));
}

void setLabelRole(QWidget* label, const QString& role) {
    live::setRole(label, role);
}

// The layout is installed on the content widget before setWidget, as QScrollArea requires for the
// content to show. setWidget also hands ownership of the content to the scroll area.
SettingsForm::SettingsForm(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new TokenFill(ThemeColor::window);
    column_ = new QVBoxLayout(content_);
    int l = static_cast<int>(Theme::space().l);
    column_->setContentsMargins(l, l, l, l);
    column_->setSpacing(static_cast<int>(Theme::space().s));
    setWidget(content_);
}

QWidget* SettingsForm::section(const QString& header) {
    auto* section = new QWidget;
    auto* stack = new QVBoxLayout(section);
    // card_ still points to the previous section's card here, so the first section gets no gap
    // above it and later ones do. The margin must therefore be set before card_ is replaced below.
    stack->setContentsMargins(0, card_ ? static_cast<int>(Theme::space().m) : 0, 0, 0);
    stack->setSpacing(static_cast<int>(Theme::space().xs));
    if (!header.isEmpty()) stack->addWidget(new kit::SectionHeader(header));
    card_ = new kit::Surface(kit::SurfaceLevel::card);
    cardColumn_ = new QVBoxLayout(card_);
    int m = static_cast<int>(Theme::space().m);
    cardColumn_->setContentsMargins(m, m / 2, m, m / 2);
    cardColumn_->setSpacing(static_cast<int>(Theme::space().xs));
    stack->addWidget(card_);
    column_->addWidget(section);
    return section;
}

QWidget* SettingsForm::addToCard(QWidget* row) {
    // A row added before any section opens one without a header, so cardColumn_ is never null on
    // the next line.
    if (!card_) section();
    cardColumn_->addWidget(row);
    return row;
}

QWidget* SettingsForm::row(const QString& label, QWidget* control) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    auto* title = new QLabel(label, row);
    // rowLabel finds the title again by this object name, so both strings must stay the same.
    title->setObjectName(QStringLiteral("rowLabel"));
    title->setFont(Theme::font(ThemeFont::body));
    // With a buddy set, an ampersand in the label text marks a shortcut key that moves the focus
    // to the control.
    title->setBuddy(control);
    line->addWidget(title);
    line->addStretch(1);
    line->addWidget(control);
    return addToCard(row);
}

QLabel* SettingsForm::rowLabel(QWidget* row) {
    // Gives null when the widget holds no label of that name, as with plain content added through
    // wide.
    return row->findChild<QLabel*>(QStringLiteral("rowLabel"));
}

QWidget* SettingsForm::wide(QWidget* content) {
    return addToCard(content);
}

QLabel* SettingsForm::note(const QString& text, const QString& role) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setFont(Theme::font(ThemeFont::caption));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setLabelRole(label, role);
    addToCard(label);
    return label;
}

void SettingsForm::finish() {
    column_->addStretch(1);
}

} // namespace divezuz::settings

namespace divezuz::settings {

QComboBox* makePicker(const std::vector<std::pair<QString, QVariant>>& options) {
    auto* picker = new QComboBox;
    for (const auto& [text, value] : options)
        picker->addItem(text, value);
    return picker;
}

void showSelection(QComboBox* picker, const QVariant& value) {
    QSignalBlocker quiet(picker);
    // findData returns -1 for a value that is not in the list, and index -1 leaves the picker with
    // nothing selected.
    picker->setCurrentIndex(picker->findData(value));
}

void showSelectionOrAdd(QComboBox* picker, const QVariant& value, const QString& title) {
    if (picker->findData(value) < 0) {
        // Adding the first item to an empty picker also selects it, which would be signalled as a
        // change without this blocker.
        QSignalBlocker quiet(picker);
        picker->addItem(title, value);
    }
    showSelection(picker, value);
}

void showChecked(QAbstractButton* button, bool checked) {
    QSignalBlocker quiet(button);
    button->setChecked(checked);
}

void showValue(QSpinBox* box, int value) {
    QSignalBlocker quiet(box);
    // The box clamps to its own range, so a value outside it shows as the nearest limit.
    box->setValue(value);
}

} // namespace divezuz::settings
