#pragma once
/// The Audio page: the master bus with its limiter, the monitoring device and level, and how fast the
/// meters' peaks fall. Stays editable while live: each change reaches the mixer at once.

#include "app/settings/SettingsForm.h"

#include "VavirAzozuzOda/audio/AudioOutputDevice.h"

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;

namespace divezuz::kit {
class DBField;
}
namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::settings {

class AudioSettingsTab : public SettingsForm {
    Q_OBJECT
public:
    using DeviceList = std::function<std::vector<AudioOutputDevice>()>;

    /// `devices` lists the output devices each time the page comes on screen (the sound server's
    /// sinks when empty).
    explicit AudioSettingsTab(qt::QtAppModel& model, DeviceList devices = {}, QWidget* parent = nullptr);

    void refresh();

    kit::DBField* masterLevel() const { return gain_; }
    QCheckBox* limiter() const { return limiter_; }
    kit::DBField* ceiling() const { return ceiling_; }
    QSlider* release() const { return release_; }
    QLabel* releaseValue() const { return releaseValue_; }
    QWidget* ceilingRow() const { return ceilingRow_; }
    QWidget* releaseRow() const { return releaseRow_; }
    QComboBox* monitoringDevice() const { return device_; }
    kit::DBField* monitorLevel() const { return monitor_; }
    QComboBox* peakFall() const { return decay_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void loadDevices();

    qt::QtAppModel& model_;
    DeviceList listDevices_;
    std::vector<AudioOutputDevice> devices_;
    kit::DBField* gain_ = nullptr;
    QCheckBox* limiter_ = nullptr;
    kit::DBField* ceiling_ = nullptr;
    QWidget* ceilingRow_ = nullptr;
    QSlider* release_ = nullptr;
    QLabel* releaseValue_ = nullptr;
    QWidget* releaseRow_ = nullptr;
    QComboBox* device_ = nullptr;
    kit::DBField* monitor_ = nullptr;
    QComboBox* decay_ = nullptr;
};

} // namespace divezuz::settings
