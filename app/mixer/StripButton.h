#pragma once
/// A strip's 28-point square button: a symbol (or short text) on a rounded fill, both in palette
/// colours that follow the appearance.

#include "app/mixer/StripRules.h"

#include <QAbstractButton>

namespace divezuz::mixer {

class StripButton : public QAbstractButton {
    Q_OBJECT
public:
    /// `text` draws the look's symbol as text instead of an icon ("fx").
    explicit StripButton(bool text = false, QWidget* parent = nullptr);

    void setLook(const ButtonLook& look);
    const ButtonLook& look() const { return look_; }
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool text_;
    ButtonLook look_;
};

} // namespace divezuz::mixer
