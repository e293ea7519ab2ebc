#include "app/mixer/AudioPropertiesRow.h"

#include "app/kit/DBField.h"
#include "app/kit/Icons.h"
#include "app/kit/NumberField.h"
#include "app/kit/SmallViews.h"
#include "app/kit/Theme.h"
#include "app/kit/TrackToggles.h"
#include "app/live/ElidedLabel.h"
#include "app/live/LabelRole.h"
#include "app/mixer/AudioPropertiesRules.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"

#include "VavirAzozuzOda/model/SourceKindNames.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>

namespace divezuz::mixer {

using kit::Theme;
using kit::ThemeColor;

namespace {

QWidget* cell(int width, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setFixedWidth(width);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    return w;
}

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(Theme::font(kit::ThemeFont::caption));
    live::setRole(label, QStringLiteral("tertiary"));
    return label;
}

kit::NumberFieldSpec msField(double lower, double upper, int fieldWidth) {
    kit::NumberFieldSpec spec;
    spec.unit = QStringLiteral("ms");
    spec.step = 1;
    spec.decimals = 0;
    spec.range = kit::NumberFieldRules::Range{lower, upper};
    spec.labelWidth = 14;
    spec.fieldWidth = fieldWidth;
    return spec;
}

} // namespace

AudioPropertiesRow::AudioPropertiesRow(qt::QtAppModel& model, const SourceDescriptor& source, QWidget* parent)
    : QWidget(parent), model_(model), source_(source) {
    setFixedHeight(rowHeight);
    setFont(Theme::font(kit::ThemeFont::body));
    const auto& space = Theme::space();
    const Uuid id = source.id;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(int(space.m), 0, int(space.m), 0);
    row->setSpacing(int(space.m));
    const auto& w = columnWidths;

    QWidget* sourceCell = cell(w[0], this);
    auto* sourceRow = static_cast<QHBoxLayout*>(sourceCell->layout());
    sourceRow->setSpacing(int(space.s));
    symbol_ = new QLabel(sourceCell);
    symbol_->setFixedWidth(16);
    name_ = new live::ElidedLabel(Qt::ElideRight, sourceCell);
    global_ = new kit::Chip(QStringLiteral("Global"), ThemeColor::secondary, sourceCell);
    global_->setToolTip(QStringLiteral("Heard in every scene"));
    sourceRow->addWidget(symbol_);
    sourceRow->addWidget(name_, 1);
    sourceRow->addWidget(global_);
    row->addWidget(sourceCell);

    QWidget* volumeCell = cell(w[1], this);
    volume_ = new kit::DBField(-96, 26, volumeCell);
    volume_->setFixedWidth(w[1] - 8);
    volumeCell->layout()->addWidget(volume_);
    volumeCell->layout()->setAlignment(volume_, Qt::AlignCenter);
    connect(volume_, &kit::DBField::valueEdited, this,
            [this, id](double db) { model_.model().setSourceVolume(id, db); });
    row->addWidget(volumeCell);

    QWidget* muteCell = cell(w[2], this);
    mute_ = new QCheckBox(muteCell);
    mute_->setAccessibleName(QStringLiteral("Mute"));
    muteCell->layout()->addWidget(mute_);
    connect(mute_, &QCheckBox::toggled, this, [this, id](bool on) { model_.model().setSourceMuted(id, on); });
    row->addWidget(muteCell);

    balanceCell_ = cell(w[3], this);
    auto* balanceRow = static_cast<QHBoxLayout*>(balanceCell_->layout());
    balanceRow->setSpacing(int(space.xs));
    balance_ = new QSlider(Qt::Horizontal, balanceCell_);
    balance_->setRange(-balanceSliderSteps, balanceSliderSteps);
    balance_->setAccessibleName(QStringLiteral("Balance"));
    balanceRow->addWidget(caption(QStringLiteral("L"), balanceCell_));
    balanceRow->addWidget(balance_, 1);
    balanceRow->addWidget(caption(QStringLiteral("R"), balanceCell_));
    // Every report of one drag is an edit under the same key, so the drag undoes as one step.
    connect(balance_, &QSlider::valueChanged, this, [this](int value) {
        double balance = balanceFromSlider(value);
        submit([balance](SourceDescriptor& s) { s.balance = balance; }, "Change Balance", "bal-");
    });
    row->addWidget(balanceCell_);

    QWidget* syncCell = cell(w[4], this);
    sync_ = new kit::NumberField(msField(-950, 2000, 56), source.syncOffsetMs, [this](double ms) {
        submit([ms](SourceDescriptor& s) { s.syncOffsetMs = ms; }, "Change Sync Offset", "sync-");
    });
    syncCell->layout()->addWidget(sync_);
    row->addWidget(syncCell);

    QWidget* monitorCell = cell(w[5], this);
    monitoring_ = new QComboBox(monitorCell);
    for (MonitoringMode mode : allMonitoringModes)
        monitoring_->addItem(QString::fromUtf8(displayName(mode)));
    monitoring_->setAccessibleName(QStringLiteral("Monitoring"));
    monitorCell->layout()->addWidget(monitoring_);
    connect(monitoring_, &QComboBox::activated, this, [this](int index) {
        MonitoringMode mode = allMonitoringModes.at(static_cast<std::size_t>(index));
        submit([mode](SourceDescriptor& s) { s.monitoring = mode; }, "Change Monitoring");
    });
    row->addWidget(monitorCell);

    QWidget* tracksCell = cell(w[6], this);
    tracks_ = new kit::TrackToggles(false, tracksCell);
    tracksCell->layout()->addWidget(tracks_);
    connect(tracks_, &kit::TrackToggles::maskEdited, this,
            [this, id](TrackMask mask) { model_.model().setSourceTracks(id, mask); });
    row->addWidget(tracksCell);

    QWidget* pushCell = cell(w[7], this);
    auto* pushRow = static_cast<QHBoxLayout*>(pushCell->layout());
    pushRow->setSpacing(int(space.xs));
    push_ = new QComboBox(pushCell);
    push_->addItems({QStringLiteral("Off"), QStringLiteral("Talk"), QStringLiteral("Mute")});
    push_->setFixedWidth(72);
    push_->setAccessibleName(QStringLiteral("Push-to"));
    connect(push_, &QComboBox::activated, this, [this](int mode) {
        submit([mode](SourceDescriptor& s) { s.push = withPushMode(s.push, mode); }, "Change Push-to-talk");
    });
    delay_ = new kit::NumberField(msField(0, 2000, 44), source.push.releaseDelayMs, [this](double ms) {
        submit([ms](SourceDescriptor& s) { s.push.releaseDelayMs = ms; }, "Change Push-to-talk Delay",
               "ptt-");
    });
    delay_->setToolTip(QStringLiteral("Keep the source open this long after the key is released"));
    pushRow->addWidget(push_);
    pushRow->addWidget(delay_);
    pushRow->addStretch(1);
    row->addWidget(pushCell);
    row->addStretch(1);

    refresh(source, false);
}

void AudioPropertiesRow::submit(const std::function<void(SourceDescriptor&)>& change, const char* label,
                                const char* keyPrefix) {
    SourceDescriptor next = source_;
    change(next);
    std::optional<std::string> key;
    if (keyPrefix) key = keyPrefix + source_.id.uuidString();
    model_.model().updateSource(next, label, key);
}

void AudioPropertiesRow::refresh(const SourceDescriptor& source, bool focused) {
    source_ = source;
    if (focused != focused_) {
        focused_ = focused;
        update();
    }
    symbol_->setPixmap(kit::Icons::pixmap(QString::fromUtf8(symbolName(source.kind)),
                                          Theme::color(ThemeColor::secondary), 14, devicePixelRatioF()));
    name_->setText(QString::fromStdString(source.name));
    global_->setVisible(isGlobalAudio(source.kind));
    volume_->setValue(source.gainDB);
    {
        QSignalBlocker quiet(mute_);
        mute_->setChecked(source.muted);
    }
    // A slider being dragged keeps the pointer's position; the stored value catches up on release.
    if (!balance_->isSliderDown()) {
        QSignalBlocker quiet(balance_);
        balance_->setValue(balanceSliderValue(source.balance));
    }
    balanceCell_->setToolTip(QString::fromStdString(balanceTooltip(source.balance)));
    sync_->setValue(source.syncOffsetMs);
    monitoring_->setCurrentIndex(static_cast<int>(std::ranges::find(allMonitoringModes, source.monitoring) -
                                                  allMonitoringModes.begin()));
    tracks_->setMask(source.tracks);
    push_->setCurrentIndex(pushMode(source.push));
    delay_->setValue(source.push.releaseDelayMs);
    delay_->setVisible(source.push.pushToTalk);
}

void AudioPropertiesRow::paintEvent(QPaintEvent*) {
    if (!focused_) return;
    QPainter p(this);
    p.fillRect(rect(), kit::withOpacity(Theme::color(ThemeColor::cardRaised), 0.6));
}

void AudioPropertiesRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange) refresh(source_, focused_);
}

} // namespace divezuz::mixer
