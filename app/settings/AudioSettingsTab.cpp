/*
 * Builds the audio page once in the constructor and then keeps it in step with the model. An edit
 * travels from a control through updateSettings() into one field of Settings, and refresh()
 * carries the stored values back into the controls whenever the model reports settingsChanged. The
 * list of output devices is the exception: loadDevices() asks for it when the page is shown, not
 * when it is built, and then calls refresh() to restore the selection.
 */
#include "app/settings/AudioSettingsTab.h"

#include "app/kit/DBField.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/settings/SettingsTexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>

namespace divezuz::settings {

using kit::Theme;
using kit::ThemeFont;

namespace {

// The field comes back without a parent, so the caller has to place it in a row. The bounds are in
// decibels, lower one first.
kit::DBField* decibelField(double lower, double upper) {
    auto* field = new kit::DBField(lower, upper);
    field->setFixedWidth(90);
    return field;
}

} // namespace

AudioSettingsTab::AudioSettingsTab(qt::QtAppModel& model, DeviceList devices, QWidget* parent)
    : SettingsForm(parent), model_(model), listDevices_(std::move(devices)) {
    setObjectName(QStringLiteral("audioSettings"));
    // An empty std::function throws when called, so the fallback has to be in place before
    // loadDevices() first runs.
    if (!listDevices_) listDevices_ = [] { return AudioOutputDevice::all(); };
    // The handlers below capture this reference, which binds them to the model itself and not to a
    // local of the constructor. The model therefore has to outlive the page.
    AppModel& m = model_.model();

    section(QStringLiteral("Master bus"));
    gain_ = decibelField(-60, 12);
    row(QStringLiteral("Master level"), gain_);
    connect(gain_, &kit::DBField::valueEdited, this,
            [&m](double db) { m.updateSettings([&](Settings& s) { s.master.gainDB = db; }); });
    limiter_ = new QCheckBox(QStringLiteral("Limiter on every track"));
    wide(limiter_);
    connect(limiter_, &QCheckBox::toggled, this,
            [&m](bool on) { m.updateSettings([&](Settings& s) { s.master.limiterEnabled = on; }); });
    ceiling_ = decibelField(-12, 0);
    ceilingRow_ = row(QStringLiteral("Ceiling"), ceiling_);
    connect(ceiling_, &kit::DBField::valueEdited, this,
            [&m](double db) { m.updateSettings([&](Settings& s) { s.master.limiterCeilingDB = db; }); });
    auto* release = new QWidget;
    auto* releaseLine = new QHBoxLayout(release);
    releaseLine->setContentsMargins(0, 0, 0, 0);
    release_ = new QSlider(Qt::Horizontal);
    // Whole milliseconds are as fine as a release is ever set.
    release_->setRange(10, 500);
    release_->setFixedWidth(180);
    releaseValue_ = new QLabel;
    releaseValue_->setFont(Theme::font(ThemeFont::stat));
    releaseValue_->setFixedWidth(56);
    releaseValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    releaseLine->addWidget(release_);
    releaseLine->addWidget(releaseValue_);
    releaseRow_ = row(QStringLiteral("Release"), release);
    // valueChanged also fires when code moves the slider, unlike the activated signal used for the
    // pickers. That is why refresh() blocks signals around its setValue().
    connect(release_, &QSlider::valueChanged, this,
            [&m](int ms) { m.updateSettings([&](Settings& s) { s.master.limiterReleaseMs = ms; }); });
    note(QStringLiteral(
        "Off still guards against clipping at 0 dBFS. The limiter looks 2 ms ahead; audio stays "
        "in sync with the picture."));

    section(QStringLiteral("Monitoring"));
    device_ = new QComboBox;
    row(QStringLiteral("Monitoring device"), device_);
    connect(device_, &QComboBox::activated, this, [this, &m](int index) {
        // The default entry carries an empty uid, which is stored as nullopt. refresh() makes the
        // reverse step with value_or, so both directions must agree on what stands for the
        // default.
        QString uid = device_->itemData(index).toString();
        m.updateSettings([&](Settings& s) {
            s.monitoringDeviceUID = uid.isEmpty() ? std::nullopt : std::optional(uid.toStdString());
        });
    });
    monitor_ = decibelField(-60, 12);
    row(QStringLiteral("Monitor level"), monitor_);
    connect(monitor_, &kit::DBField::valueEdited, this,
            [&m](double db) { m.updateSettings([&](Settings& s) { s.master.monitorGainDB = db; }); });
    note(QStringLiteral("Choose “Monitor only” or “Monitor and output” per source in the mixer (⋯ → Advanced "
                        "Audio Properties). Headphones avoid echo."));

    section(QStringLiteral("Meters"));
    // The second text of each pair is what gets stored in meterDecay and what refresh() looks up
    // again. Changing one would leave settings saved with the old text without a matching entry.
    decay_ = makePicker({{QStringLiteral("Fast (23.5 dB/s)"), QStringLiteral("fast")},
                         {QStringLiteral("Medium (11.8 dB/s, PPM type I)"), QStringLiteral("medium")},
                         {QStringLiteral("Slow (8.6 dB/s, PPM type II)"), QStringLiteral("slow")}});
    row(QStringLiteral("Peak fall"), decay_);
    connect(decay_, &QComboBox::activated, this, [this, &m](int index) {
        std::string decay = decay_->itemData(index).toString().toStdString();
        m.updateSettings([&](Settings& s) { s.meterDecay = decay; });
    });
    note(
        QStringLiteral("Bars show peak (bright) and RMS over 300 ms (solid); the line holds the highest peak "
                       "for 20 s; the red light latches at 0 dBFS — click it to clear."));
    finish();

    connect(&model_, &qt::QtAppModel::settingsChanged, this, &AudioSettingsTab::refresh);
    // Until the page is first shown this is the sole entry, so the refresh() below has something
    // to select when no device is stored.
    device_->addItem(QStringLiteral("System default"), QString());
    refresh();
}

void AudioSettingsTab::showEvent(QShowEvent* event) {
    SettingsForm::showEvent(event);
    // Devices plugged in later are offered the next time the page comes on screen.
    loadDevices();
}

void AudioSettingsTab::loadDevices() {
    devices_ = listDevices_();
    // Clearing and refilling moves the current index several times, and the blocker keeps those
    // steps from being signalled while the list is incomplete.
    QSignalBlocker quiet(device_);
    device_->clear();
    device_->addItem(QStringLiteral("System default"), QString());
    for (const auto& device : devices_)
        device_->addItem(QString::fromStdString(device.name), QString::fromStdString(device.uid));
    // clear() dropped the selection, so it is looked up again from the stored uid.
    refresh();
}

void AudioSettingsTab::refresh() {
    const Settings& s = model_.model().settings();
    gain_->setValue(s.master.gainDB);
    showChecked(limiter_, s.master.limiterEnabled);
    ceiling_->setValue(s.master.limiterCeilingDB);
    // Both limiter rows disappear while the limiter is off, but their values stay in the settings
    // and return unchanged with it.
    ceilingRow_->setVisible(s.master.limiterEnabled);
    releaseRow_->setVisible(s.master.limiterEnabled);
    {
        QSignalBlocker quiet(release_);
        // The cast drops fractions and the slider clamps to 10–500: a stored 62.5 puts it at 62.
        // Unblocked, that 62 would be written back over the 62.5. The label below is given the
        // stored value instead.
        release_->setValue(static_cast<int>(s.master.limiterReleaseMs));
    }
    releaseValue_->setText(QString::fromStdString(releaseText(s.master.limiterReleaseMs)));
    showSelection(device_, QString::fromStdString(s.monitoringDeviceUID.value_or("")));
    monitor_->setValue(s.master.monitorGainDB);
    showSelection(decay_, QString::fromStdString(s.meterDecay));
}

} // namespace divezuz::settings
