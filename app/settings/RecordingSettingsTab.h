/*
 * Declares a form page that holds a reference to the application model and a pointer to each
 * control, label or row it may need again once the form is built. The accessors hand out those
 * same widgets, not copies, so what a caller sets through them changes the page itself. The
 * quality slider, the audio row and the engine note have no accessor and can be reached only from
 * inside the class.
 */
#pragma once
/// The Recording page: recording with the stream, the folder and file names, tracks, the recording's
/// own encode, container, splitting and the replay buffer, with live estimates of names, free space
/// and memory. Disabled while a stream session exists.

#include "app/settings/SettingsForm.h"

// Only pointers to these types appear below, so declaring them is enough here. Code that calls a
// method on a widget it gets from an accessor must include that widget's own header.
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;

namespace divezuz::kit {
class TrackToggles;
}
namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::settings {

class RecordingSettingsTab : public SettingsForm {
    Q_OBJECT
public:
    // The model is kept by reference, so it must outlive the page.
    explicit RecordingSettingsTab(qt::QtAppModel& model, QWidget* parent = nullptr);

    void refresh();
    /// The "Choose…" button's work: the folder the file panel returns becomes the recording folder.
    void chooseFolder();

    QCheckBox* recordWhenLive() const { return record_; }
    QLabel* folderPath() const { return folder_; }
    QPushButton* chooseButton() const { return choose_; }
    QLineEdit* fileName() const { return template_; }
    QLabel* exampleNote() const { return example_; }
    QLabel* freeSpace() const { return freeSpace_; }
    QLabel* picture() const { return picture_; }
    kit::TrackToggles* tracks() const { return tracks_; }
    QComboBox* mode() const { return mode_; }
    QComboBox* codec() const { return codec_; }
    // A row from SettingsForm::row holds the label as well as the control, so hiding the row
    // removes both, while hiding just the control would leave its label standing.
    QWidget* codecRow() const { return codecRow_; }
    QComboBox* rateControl() const { return rateControl_; }
    QWidget* rateControlRow() const { return rateControlRow_; }
    QWidget* qualityRow() const { return qualityRow_; }
    QLabel* qualityValue() const { return qualityValue_; }
    QWidget* bitrateRow() const { return bitrateRow_; }
    QSpinBox* bitrate() const { return bitrate_; }
    QComboBox* audio() const { return audio_; }
    QComboBox* container() const { return container_; }
    QComboBox* split() const { return split_; }
    QComboBox* replayLength() const { return replay_; }
    QCheckBox* replayAutoStart() const { return replayAuto_; }
    QLabel* replayNoteLabel() const { return replayNote_; }

private:
    qt::QtAppModel& model_;
    // These pointers start null and the class declares no destructor that deletes them; a widget
    // placed in the form belongs to its Qt parent.
    QCheckBox* record_ = nullptr;
    QLabel* folder_ = nullptr;
    QPushButton* choose_ = nullptr;
    QLineEdit* template_ = nullptr;
    QLabel* example_ = nullptr;
    QLabel* freeSpace_ = nullptr;
    QLabel* picture_ = nullptr;
    kit::TrackToggles* tracks_ = nullptr;
    QComboBox* mode_ = nullptr;
    QComboBox* codec_ = nullptr;
    QWidget* codecRow_ = nullptr;
    QComboBox* rateControl_ = nullptr;
    QWidget* rateControlRow_ = nullptr;
    QSlider* quality_ = nullptr;
    QLabel* qualityValue_ = nullptr;
    QWidget* qualityRow_ = nullptr;
    QSpinBox* bitrate_ = nullptr;
    QWidget* bitrateRow_ = nullptr;
    QComboBox* audio_ = nullptr;
    QWidget* audioRow_ = nullptr;
    QLabel* engineNote_ = nullptr;
    QComboBox* container_ = nullptr;
    QComboBox* split_ = nullptr;
    QComboBox* replay_ = nullptr;
    QCheckBox* replayAuto_ = nullptr;
    QLabel* replayNote_ = nullptr;
};

} // namespace divezuz::settings
