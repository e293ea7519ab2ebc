/*
 * Creates preconfigured controls without a parent, which the layout they are added to then owns,
 * and sets controls from stored values. The setters for buttons and combo boxes block signals, so
 * that showing a value does not run the handlers that store one.
 */
#include "app/props/SectionControls.h"

#include "app/kit/Icons.h"
#include "app/kit/Theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QToolButton>

namespace divezuz::props {

QCheckBox* makeSwitch(const QString& objectName) {
    auto* toggle = new QCheckBox;
    toggle->setObjectName(objectName);
    return toggle;
}

PropertyNumberField* makeNumberField(const QString& objectName, PropertyNumberSpec spec,
                                     PropertyNumberField::Write write) {
    auto* field = new PropertyNumberField(spec, std::move(write));
    field->setObjectName(objectName);
    return field;
}

QToolButton* makeIconButton(const QString& symbol, const QString& tooltip) {
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setFixedSize(18, 18);
    button->setIconSize(QSize(14, 14));
    button->setIcon(QIcon(kit::Icons::pixmap(symbol, kit::Theme::color(kit::ThemeColor::secondary), 14, 2)));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    return button;
}

QWidget* inLine(std::initializer_list<QWidget*> widgets, int spacing) {
    auto* group = new QWidget;
    auto* line = new QHBoxLayout(group);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(spacing);
    for (QWidget* w : widgets)
        line->addWidget(w);
    return group;
}

// toggled fires for changes made in code as well as by the user, so without the blocker a refresh
// would come back as an edit. Signals resume when the blocker leaves scope.
void showChecked(QAbstractButton* button, bool checked) {
    QSignalBlocker quiet(button);
    button->setChecked(checked);
}

// An equal value is skipped, so a refresh that changes nothing does not touch the field.
void showValue(PropertyNumberField* field, double value) {
    if (field->value() != value) field->setValue(value);
}

// findData() gives -1 for a value that is not in the list, and index -1 clears the selection.
void showSelection(QComboBox* box, const QString& value) {
    QSignalBlocker quiet(box);
    box->setCurrentIndex(box->findData(value));
}

} // namespace divezuz::props
