#pragma once
/// One output's state as a small capsule: symbol or live dot, the state word, coloured by state.

#include "VavirAzozuzOda/output/Health.h"
#include "VavirAzozuzOda/output/OutputState.h"

#include <QVariantAnimation>
#include <QWidget>

namespace divezuz::kit {

class LiveDot;
enum class ThemeColor;

enum class PillBacking { fill, dashedOutline, solidOutline };

/// How a state is drawn; `symbol` is empty for the live dot.
struct StatePillLook {
    QString symbol;
    QString text;
    ThemeColor tint;
    PillBacking backing = PillBacking::fill;
    double fillOpacity = 0; ///< of the tint; 1 with the live fill colour for `live`
};

StatePillLook statePillLook(const OutputState& state);

class StatePill : public QWidget {
    Q_OBJECT
public:
    /// `health` is the caller's; the pill's look follows the state alone.
    StatePill(OutputState state, Health health, QWidget* parent = nullptr);

    void setState(OutputState state, Health health);
    const OutputState& state() const { return state_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    OutputState state_;
    Health health_;
    LiveDot* dot_ = nullptr;
    QVariantAnimation fade_;
    double opacity_ = 1;
};

} // namespace divezuz::kit
