/*
 * Turns the limiter's gain reduction into a short figure and repaints it only when the figure or
 * its colour would differ. Each metersChanged signal runs refresh, which formats the reading of
 * track 1 and keeps the result; paintEvent draws from that kept state alone and does not read the
 * model.
 */
#include "app/mixer/GainReductionReadout.h"

#include "app/kit/Theme.h"
#include "app/mixer/MeterRules.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"

#include <QPainter>

namespace divezuz::mixer {

using kit::Theme;
using kit::ThemeColor;

GainReductionReadout::GainReductionReadout(qt::QtAppModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    QFont font = Theme::font(kit::ThemeFont::stat);
    font.setWeight(QFont::Medium);
    font.setStyleHint(QFont::Monospace);
    setFont(font);
    setFixedSize(64, 20);
    // It sits on the master row's raised card and paints that colour itself, so its refresh repaints
    // nothing beneath.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setToolTip(QStringLiteral("Master limiter gain reduction (dB)"));
    setAccessibleName(QStringLiteral("Gain reduction"));
    connect(&model_, &qt::QtAppModel::metersChanged, this, &GainReductionReadout::refresh);
    // shown_ starts empty, so this first call finds a difference and fills in the text before a
    // signal has come.
    refresh();
}

QString GainReductionReadout::text() const {
    return shown_;
}

void GainReductionReadout::refresh() {
    const auto& tracks = model_.model().meters().tracks();
    GainReductionText next = gainReductionText(trackReading(tracks, 1).gainReduction);
    QString text = QString::fromStdString(next.text);
    // The comparison is made on the rounded text: -3.21 and -3.24 both give "GR -3.2", so no
    // repaint follows.
    if (text == shown_ && next.reducing == reducing_) return;
    shown_ = text;
    reducing_ = next.reducing;
    setAccessibleDescription(shown_);
    update();
}

void GainReductionReadout::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::color(ThemeColor::cardRaised));
    p.setPen(Theme::color(reducing_ ? ThemeColor::accent : ThemeColor::tertiary));
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeading, shown_);
}

} // namespace divezuz::mixer
