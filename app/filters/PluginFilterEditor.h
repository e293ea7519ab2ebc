#pragma once
/// The editor of a hosted plug-in filter: which effect it is, whether it runs (with its look-ahead),
/// a button for the plug-in's own window, and its parameters as sliders. Parameter moves go to the
/// running plug-in only; its whole state reaches the document when the editor leaves the screen,
/// when it is handed another filter, and when the plug-in's window closes.

#include "VavirAzozuzOda/audio/Lv2Unit.h"
#include "VavirAzozuzOda/model/AudioFilterSpec.h"

#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::filters {

class PluginFilterEditor : public QWidget {
    Q_OBJECT
public:
    PluginFilterEditor(qt::QtAppModel& model, Uuid source, AudioFilterSpec spec, QWidget* parent = nullptr);

    /// The filter as the sheet reads it now. Another filter saves the old one's state first and starts
    /// over at "Loading…".
    void setSpec(AudioFilterSpec spec);
    const AudioFilterSpec& spec() const { return spec_; }
    /// Saves the plug-in's state (the editor leaves the screen).
    void leave();

    QString status() const;
    QPushButton* windowButton() const { return windowButton_; }
    const std::vector<AudioUnitParameterInfo>& parameters() const { return params_; }
    /// Moves a parameter of the running plug-in, as its slider does.
    void writeParameter(std::size_t index, float value);
    void openUnitWindow();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void startPolling();
    void poll(int generation, int checks);
    void rebuildParameters();

    qt::QtAppModel& model_;
    Uuid source_;
    AudioFilterSpec spec_;
    std::vector<AudioUnitParameterInfo> params_;
    std::vector<float> values_;
    bool hasView_ = false;
    int generation_ = 0;
    QLabel* effect_;
    QWidget* effectRow_;
    QLabel* status_;
    QPushButton* windowButton_;
    QWidget* paramBox_;
    QVBoxLayout* paramRows_;
    std::vector<QLabel*> valueTexts_;
};

} // namespace divezuz::filters
