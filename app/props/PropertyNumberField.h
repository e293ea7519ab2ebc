#pragma once
/// A numeric field with a stepper for the properties sheet: shows its value in the user's locale with
/// up to a few fraction digits, clamps what it writes into its range and writes only changes. A
/// stored value outside the range is shown as it is.

#include "app/kit/NumberFieldRules.h"

#include <QAbstractSpinBox>

#include <functional>

namespace divezuz::props {

struct PropertyNumberSpec {
    kit::NumberFieldRules::Range range{0, 1};
    double step = 1;
    int fractionDigits = 0;
    int width = 64;
};

class PropertyNumberField : public QAbstractSpinBox {
    Q_OBJECT
public:
    using Write = std::function<void(double)>;

    PropertyNumberField(PropertyNumberSpec spec, Write write, QWidget* parent = nullptr);

    /// The stored value; the text follows unless the user is typing.
    void setValue(double value);
    double value() const { return value_; }
    /// How `value` reads in this field.
    QString textFor(double value) const;

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    StepEnabled stepEnabled() const override;

protected:
    /// Return commits the number and stays here, rather than also closing the sheet.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void commit();
    void propose(double next);
    void showValue();

    PropertyNumberSpec spec_;
    Write write_;
    double value_ = 0;
};

} // namespace divezuz::props
