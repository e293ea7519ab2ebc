#pragma once
/// What the kit's button styles share: a text button that animates its pressed and hover states.

#include "app/kit/Theme.h"

#include <QAbstractButton>
#include <QVariantAnimation>

namespace divezuz::kit {

/// Adds `amount` to each colour channel (a negative amount darkens), keeping alpha.
QColor brightened(const QColor& color, double amount);

class KitButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit KitButton(const QString& text, QWidget* parent = nullptr);

    /// 0 released … 1 held down, following the press animation.
    double pressAmount() const { return press_; }
    /// 0 … 1, following the hover animation.
    double hoverAmount() const { return hover_; }

    /// Fill the offered width instead of hugging the label.
    void setWide(bool wide);
    bool isWide() const { return wide_; }

    /// A kit symbol drawn before the text in the label's colour; empty for none.
    void setSymbol(const QString& symbol);
    const QString& symbol() const { return symbol_; }

protected:
    /// Durations of the two animations, in milliseconds.
    void setTimings(int pressMs, int hoverMs);
    void setTracksHover(bool tracks);

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

    /// The body rectangle, leaving room for a shadow.
    QRectF bodyRect() const;
    /// Scales the painter about the body's centre while pressed.
    void applyPressScale(QPainter& painter) const;
    /// Width of the symbol and text together.
    int labelWidth() const;
    /// The symbol (if any) and the text, centred together in `body`.
    void paintLabel(QPainter& painter, const QRectF& body, const QColor& color) const;

    static constexpr int shadowMargin = 4;

private:
    void animateTo(QVariantAnimation& animation, double& value, double target);

    QVariantAnimation pressAnimation_;
    QVariantAnimation hoverAnimation_;
    double press_ = 0;
    double hover_ = 0;
    bool wide_ = false;
    bool tracksHover_ = false;
    QString symbol_;
};

/// The call to action: a filled rounded body, shadow and hover brightening.
class PrimaryButton : public KitButton {
    Q_OBJECT
public:
    PrimaryButton(const QString& text, KitColor fill, KitColor label, bool wide = false,
                  QWidget* parent = nullptr);

    void setColors(KitColor fill, KitColor label);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitColor fill_;
    KitColor label_;
};

/// A secondary action: tinted label on a translucent raised body with a tinted outline.
class OutlineButton : public KitButton {
    Q_OBJECT
public:
    OutlineButton(const QString& text, KitColor tint, bool wide = false, QWidget* parent = nullptr);

    void setTint(KitColor tint);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitColor tint_;
};

/// A small action inside a list row: a tinted capsule; only the capsule takes clicks.
class RowActionButton : public KitButton {
    Q_OBJECT
public:
    RowActionButton(const QString& text, KitColor tint, QWidget* parent = nullptr);

    void setTint(KitColor tint);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    KitColor tint_;
};

} // namespace divezuz::kit
