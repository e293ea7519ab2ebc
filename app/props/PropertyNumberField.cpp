/*
 * Turns typing and stepping into clamped values for the write function. Both paths meet in
 * propose(), which reports a value but does not store it: value_ changes only in setValue(), so
 * the owner has to call that once the value is accepted. commit() ends by showing value_ again,
 * whatever was typed.
 */
#include "app/props/PropertyNumberField.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>

namespace divezuz::props {

namespace {

QLocale fieldLocale() {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

} // namespace

PropertyNumberField::PropertyNumberField(PropertyNumberSpec spec, Write write, QWidget* parent)
    : QAbstractSpinBox(parent), spec_(spec), write_(std::move(write)) {
    setFixedWidth(spec_.width + 20); // the stepper's arrows sit inside the box
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setKeyboardTracking(false);
    setAccelerated(true);
    connect(this, &QAbstractSpinBox::editingFinished, this, &PropertyNumberField::commit);
    showValue();
}

void PropertyNumberField::setValue(double value) {
    value_ = value;
    // Text the user is in the middle of typing is left alone; the new value shows after the
    // commit.
    if (!lineEdit()->hasFocus() || !lineEdit()->isModified()) showValue();
    update();
}

QString PropertyNumberField::textFor(double value) const {
    QString text = fieldLocale().toString(value, 'f', std::max(spec_.fractionDigits, 0));
    QChar point = fieldLocale().decimalPoint().front();
    // Zeros are cut only after a decimal point, so 100 stays whole while 1.50 becomes 1.5 and 2.00
    // becomes 2. A small negative such as -0.001 at two digits ends as -0 and is shown as 0.
    if (text.contains(point)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(point)) text.chop(1);
    }
    return text == QStringLiteral("-0") ? QStringLiteral("0") : text;
}

void PropertyNumberField::stepBy(int steps) {
    // Steps count from the last value set, not from text still being typed.
    propose(value_ + steps * spec_.step);
}

QValidator::State PropertyNumberField::validate(QString&, int&) const {
    // Anything may be typed; what does not read as a number writes nothing when it is committed.
    return QValidator::Intermediate;
}

QAbstractSpinBox::StepEnabled PropertyNumberField::stepEnabled() const {
    StepEnabled enabled = StepNone;
    if (value_ < spec_.range.second) enabled |= StepUpEnabled;
    if (value_ > spec_.range.first) enabled |= StepDownEnabled;
    return enabled;
}

void PropertyNumberField::keyPressEvent(QKeyEvent* event) {
    QAbstractSpinBox::keyPressEvent(event);
    // The base class leaves Enter unaccepted, which would let it go on to a dialog's default
    // button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) event->accept();
}

void PropertyNumberField::commit() {
    bool ok = false;
    double typed = fieldLocale().toDouble(lineEdit()->text().trimmed(), &ok);
    // Cleared before propose(), so that a setValue() called during the write may replace the text
    // although the field has focus.
    lineEdit()->setModified(false);
    if (ok) propose(typed);
    showValue();
}

void PropertyNumberField::propose(double next) {
    double clamped = kit::NumberFieldRules::clamped(next, spec_.range);
    // With a range of 1 to 7680, typing 9000 proposes 7680, and nothing is written when the value
    // is 7680 already.
    if (!kit::NumberFieldRules::differs(clamped, value_)) return;
    if (write_) write_(clamped);
}

void PropertyNumberField::showValue() {
    lineEdit()->setText(textFor(value_));
}

} // namespace divezuz::props
