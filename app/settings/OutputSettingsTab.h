#pragma once
/// The Output page: a preset for both canvases, each canvas's encode, the sharing policy, the audio
/// bitrate, and the encodes going live would make now. Disabled while a stream session exists.

#include "app/settings/SettingsForm.h"

#include "VavirAzozuzOda/model/CanvasID.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QSpinBox;
class QVBoxLayout;

namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::settings {

class OutputSettingsTab : public SettingsForm {
    Q_OBJECT
public:
    explicit OutputSettingsTab(qt::QtAppModel& model, QWidget* parent = nullptr);

    /// Shows the model's values; runs after every change of settings, destinations or session.
    void refresh();

    QComboBox* presetPicker() const { return preset_; }
    QLabel* presetNoteLabel() const { return presetNote_; }
    struct CanvasControls {
        QComboBox* resolution = nullptr;
        QComboBox* frameRate = nullptr;
        QSpinBox* bitrate = nullptr;
        QWidget* bitrateRow = nullptr;
        QComboBox* rateControl = nullptr;
        QWidget* qualityRow = nullptr;
        QSlider* quality = nullptr;
        QLabel* qualityValue = nullptr;
        QLabel* qualityNote = nullptr;
        QComboBox* keyframes = nullptr;
        QCheckBox* bFrames = nullptr;
    };
    const CanvasControls& canvas(CanvasID id) const {
        return id == CanvasID::vertical ? vertical_ : landscape_;
    }
    QComboBox* policyPicker() const { return policy_; }
    QComboBox* audioPicker() const { return audio_; }
    QWidget* plannedEncodes() const { return planned_; }

private:
    CanvasControls buildCanvas(CanvasID canvas);
    void refreshCanvas(CanvasID canvas);
    void refreshPlanned();

    qt::QtAppModel& model_;
    QComboBox* preset_ = nullptr;
    QLabel* presetNote_ = nullptr;
    CanvasControls landscape_;
    CanvasControls vertical_;
    QComboBox* policy_ = nullptr;
    QComboBox* audio_ = nullptr;
    QWidget* planned_ = nullptr;
    QVBoxLayout* plannedRows_ = nullptr;
};

} // namespace divezuz::settings
