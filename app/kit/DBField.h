#pragma once
/// The small text field a level in decibels is read and typed in: shows the fader notation, commits
/// on Return or when focus leaves, steps half a decibel with the arrow keys, and never lets a number
/// leave its range (silence aside).

#include <QLineEdit>

namespace divezuz::kit {

class DBField : public QLineEdit {
    Q_OBJECT
public:
    DBField(double lower, double upper, QWidget* parent = nullptr);

    /// The bound level changed elsewhere: shown at once, unless the user is typing in the field.
    void setValue(double db);
    double value() const { return value_; }
    void setRange(double lower, double upper);
    double lower() const { return lower_; }
    double upper() const { return upper_; }

    /// Reads the typed text; a level is written (clamped), anything else snaps back.
    void commit();
    /// Moves the bound level by `step` decibels and shows it.
    void step(double step);

signals:
    /// The user committed or stepped a level; the owner writes it where it belongs.
    void valueEdited(double db);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void write(double db);
    void showValue();

    double value_ = 0;
    double lower_;
    double upper_;
};

} // namespace divezuz::kit
