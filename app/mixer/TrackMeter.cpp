/*
 * Draws one output track's level without keeping a reading of its own: painting, the tooltip and
 * the accessible description each look the track up in the model's meters when they need it. The
 * model's `metersChanged` signal drives the repaints, and a left click resets the clip state in
 * the shared meter bank.
 */
#include "app/mixer/TrackMeter.h"

#include "app/mixer/MeterBars.h"
#include "app/mixer/MeterRules.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"

#include "VavirAzozuzOda/audio/AudioMeterBank.h"
#include "VavirAzozuzOda/engine/MediaEngine.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace divezuz::mixer {

TrackMeter::TrackMeter(qt::QtAppModel& model, int track, bool vertical, QWidget* parent)
    : QWidget(parent), model_(model), track_(track), vertical_(vertical) {
    setAccessibleName(QString::fromStdString(trackMeterAccessibleName(track)));
    // The length stretches and the thickness stays fixed: a vertical meter grows in height, a
    // horizontal one in width.
    setSizePolicy(vertical ? QSizePolicy::Fixed : QSizePolicy::Expanding,
                  vertical ? QSizePolicy::Expanding : QSizePolicy::Fixed);
    connect(&model_, &qt::QtAppModel::metersChanged, this, [this] {
        update();
        // This runs at every meter change, so the text is built only while an accessibility client
        // is listening.
        if (QAccessible::isActive())
            setAccessibleDescription(QString::fromStdString(
                levelDescription(trackReading(model_.model().meters().tracks(), track_))));
    });
}

void TrackMeter::setBackdrop(std::optional<kit::KitColor> backdrop) {
    backdrop_ = std::move(backdrop);
    // Qt skips erasing an opaque widget, so the attribute may be set only while `paintEvent` fills
    // the whole rectangle; without a backdrop the parent must show through.
    setAttribute(Qt::WA_OpaquePaintEvent, backdrop_.has_value());
    update();
}

QString TrackMeter::help() const {
    return QString::fromStdString(
        trackMeterHelp(track_, trackReading(model_.model().meters().tracks(), track_)));
}

void TrackMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (backdrop_) p.fillRect(rect(), backdrop_->resolve());
    MeterBars{trackReading(model_.model().meters().tracks(), track_), vertical_, false, track_ == 1}.paint(
        p, rect());
}

void TrackMeter::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Every track's latch at once: the tracks are one output.
    model_.model().meterBank().resetClip(model_.model().engine().mixer());
    event->accept();
}

bool TrackMeter::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), help(), this);
        return true;
    }
    return QWidget::event(event);
}

} // namespace divezuz::mixer
