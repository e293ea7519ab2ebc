#pragma once
/// What assistive technology sees of a fader: one element named "Volume" whose value is the level in
/// decibels, adjustable a decibel at a time or set directly.

#include <QAccessibleWidget>

namespace divezuz::mixer {

class FaderControl;

class FaderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit FaderAccessible(FaderControl* fader);

    /// Registers the interface for every fader; safe to call again.
    static void install();

    void* interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text t) const override;
    int childCount() const override { return 0; }

    QStringList actionNames() const override;
    void doAction(const QString& action) override;

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant& value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

private:
    FaderControl* fader() const;
};

} // namespace divezuz::mixer
