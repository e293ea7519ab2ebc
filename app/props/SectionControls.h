#pragma once
/// The small pieces the kind sections are built from: switches, number fields with their unit,
/// icon buttons, and setting a control's state without it reporting back as a user's change.

#include "app/props/PropertyNumberField.h"

#include <QString>

#include <initializer_list>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QToolButton;
class QWidget;

namespace divezuz::props {

/// A switch with no text of its own (its row's label names it).
QCheckBox* makeSwitch(const QString& objectName);
/// A number field named `objectName` that hands typed and stepped values to `write`.
PropertyNumberField* makeNumberField(const QString& objectName, PropertyNumberSpec spec,
                                     PropertyNumberField::Write write);
/// A borderless button showing `symbol` in the secondary colour, 18 × 18, with its tooltip and
/// accessible name.
QToolButton* makeIconButton(const QString& symbol, const QString& tooltip);
/// Controls side by side with no margins, for a row that holds a group.
QWidget* inLine(std::initializer_list<QWidget*> widgets, int spacing);

/// Shows the stored state without emitting a change.
void showChecked(QAbstractButton* button, bool checked);
void showValue(PropertyNumberField* field, double value);
/// Selects the item whose data is `value`, or none.
void showSelection(QComboBox* box, const QString& value);

} // namespace divezuz::props
