#pragma once
/// A compact numeric control: a short label that scrubs the value when dragged sideways, a text
/// field that commits on Return or when it loses focus and steps with the arrow keys, and a unit.
/// It keeps no value of its own: the caller passes the current one in and receives every accepted
/// change.

#include "app/kit/NumberFieldRules.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace divezuz::kit {

struct NumberFieldSpec {
    /// Shown before the field and dragged to scrub; may be empty.
    QString label;
    /// Shown after the field, e.g. "px", "%", "ms"; empty shows none.
    QString unit;
    /// One arrow-key press and one scrub step; Shift with an arrow makes ten.
    double step = 1;
    int decimals = 0;
    /// Every new value is clamped into it.
    std::optional<NumberFieldRules::Range> range;
    int labelWidth = 0;
    int fieldWidth = 58;
    /// Tooltip of the control and accessible name of the field; the label serves when absent.
    std::optional<QString> help;
};

class NumberField : public QWidget {
    Q_OBJECT
public:
    using OnChange = std::function<void(double)>;

    NumberField(NumberFieldSpec spec, double value, OnChange onChange, QWidget* parent = nullptr);
    /// Going away with focus commits nothing: the owner decides whether typed text counts.
    ~NumberField() override;

    /// The caller's applied value; the text follows it unless the user is typing.
    void setValue(double value);
    double value() const { return value_; }
    void setRange(std::optional<NumberFieldRules::Range> range) { spec_.range = range; }
    void setUnit(const QString& unit);
    void setOnChange(OnChange onChange) { onChange_ = std::move(onChange); }
    const NumberFieldSpec& spec() const { return spec_; }

    QString text() const;
    QLineEdit* lineEdit() const { return edit_; }
    QLabel* labelWidget() const { return label_; }
    /// Reads the typed text: Return and losing focus do this.
    void commitText();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void propose(double next);
    void showValue(double value);

    NumberFieldSpec spec_;
    double value_;
    OnChange onChange_;
    QLabel* label_;
    QLineEdit* edit_;
    QLabel* unit_;
    std::optional<double> scrubBase_;
    std::optional<double> pressX_;
};

} // namespace divezuz::kit
