#include "app/mixer/AudioMeter.h"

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

AudioMeter::AudioMeter(qt::QtAppModel& model, Uuid source, bool vertical, QWidget* parent)
    : QWidget(parent), model_(model), source_(source), vertical_(vertical) {
    setAccessibleName(QStringLiteral("Level"));
    setSizePolicy(vertical ? QSizePolicy::Fixed : QSizePolicy::Expanding,
                  vertical ? QSizePolicy::Expanding : QSizePolicy::Fixed);
    // Meters refresh thirty times a second: a repaint of this rectangle and nothing else.
    connect(&model_, &qt::QtAppModel::metersChanged, this, [this] {
        update();
        if (QAccessible::isActive())
            setAccessibleDescription(
                QString::fromStdString(levelDescription(model_.model().meters().reading(source_))));
    });
}

void AudioMeter::setDimmed(bool dimmed) {
    if (dimmed == dimmed_) return;
    dimmed_ = dimmed;
    update();
}

void AudioMeter::setBackdrop(std::optional<kit::KitColor> backdrop) {
    backdrop_ = std::move(backdrop);
    setAttribute(Qt::WA_OpaquePaintEvent, backdrop_.has_value());
    update();
}

void AudioMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (backdrop_) p.fillRect(rect(), backdrop_->resolve());
    MeterBars{model_.model().meters().reading(source_), vertical_, dimmed_, true}.paint(p, rect());
}

void AudioMeter::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    model_.model().meterBank().resetClip(model_.model().engine().mixer(), source_);
    event->accept();
}

bool AudioMeter::event(QEvent* event) {
    // The texts describe the reading of the moment they are asked for.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(),
                           QString::fromStdString(levelDescription(model_.model().meters().reading(source_))),
                           this);
        return true;
    }
    return QWidget::event(event);
}

} // namespace divezuz::mixer
