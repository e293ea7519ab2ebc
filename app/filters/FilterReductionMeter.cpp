/*
 * Polls a reading callback on a timer and shows the result as a bar and a figure. gr_ holds the
 * value on show: poll() replaces it only when the reading has moved enough, then renews the text
 * and asks the bar to repaint. The bar reads gr_ through a reference, so it needs no value passed
 * to it.
 */
#include "app/filters/FilterReductionMeter.h"

#include "app/filters/AudioParamRules.h"
#include "app/kit/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace divezuz::filters {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

/// The track and the reduction drawn into one surface.
class FilterReductionMeter::Bar : public QWidget {
public:
    // Keeps a reference, not a copy: the argument must be a variable that outlives the bar, never
    // a temporary.
    explicit Bar(const float& gr) : gr_(gr) { setFixedSize(120, 8); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const double w = width(), h = height();
        p.setBrush(Theme::color(ThemeColor::window));
        p.drawRoundedRect(QRectF(0, 0, w, h), 2, 2);
        const double f = reductionFraction(gr_);
        if (f > 0) {
            p.setBrush(Theme::color(ThemeColor::accent));
            // Anchored at the right edge: a fraction of 0.25 on the 120 pixel track starts at 90
            // and is 30 wide.
            p.drawRoundedRect(QRectF(w * (1 - f), 0, w * f, h), 2, 2);
        }
    }

private:
    const float& gr_;
};

FilterReductionMeter::FilterReductionMeter(Reading reading, QWidget* parent)
    : QWidget(parent), reading_(std::move(reading)), bar_(new Bar(gr_)), number_(new QLabel),
      timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("reductionMeter"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(int(Theme::space().xs));
    auto* label = new QLabel(QStringLiteral("GR"));
    QFont caption = Theme::font(ThemeFont::caption);
    caption.setWeight(QFont::DemiBold);
    label->setFont(caption);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::color(ThemeColor::tertiary));
    label->setPalette(palette);
    row->addWidget(label);
    row->addWidget(bar_);
    QFont stat = Theme::font(ThemeFont::stat);
    stat.setWeight(QFont::Medium);
    number_->setFont(stat);
    // A fixed width keeps the row from shifting as the figure gains or loses digits.
    number_->setFixedWidth(60);
    number_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    palette.setColor(QPalette::WindowText, Theme::color(ThemeColor::secondary));
    number_->setPalette(palette);
    number_->setText(QString::fromStdString(reductionText(gr_)));
    row->addWidget(number_);
    setToolTip(QStringLiteral("Gain reduction this filter is applying now"));
    setAccessibleName(QStringLiteral("Gain reduction"));
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &FilterReductionMeter::poll);
    // Whole-number division gives 66 ms, slightly more than 15 ticks a second.
    timer_->start(1000 / 15);
}

QString FilterReductionMeter::text() const {
    return number_->text();
}

void FilterReductionMeter::poll() {
    const float reading = reading_ ? reading_() : 0.0f;
    // Compared with the value on show, not with the previous reading, so a slow drift adds up
    // until it counts as moved.
    if (!reductionMoved(gr_, reading)) return;
    gr_ = reading;
    number_->setText(QString::fromStdString(reductionText(gr_)));
    bar_->update();
}

} // namespace divezuz::filters
