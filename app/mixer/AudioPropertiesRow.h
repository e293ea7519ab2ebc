#pragma once
/// One source's row of the audio properties table: volume, mute, balance, sync offset, monitoring,
/// tracks and push-to, each written back through the model as its own edit.

#include "VavirAzozuzOda/model/SourceDescriptor.h"

#include <QWidget>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;

namespace divezuz::qt {
class QtAppModel;
}
namespace divezuz::kit {
class Chip;
class DBField;
class NumberField;
class TrackToggles;
} // namespace divezuz::kit
namespace divezuz::live {
class ElidedLabel;
}

namespace divezuz::mixer {

class AudioPropertiesRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 40;
    /// Column widths, in order: source, volume, mute, balance, sync offset, monitoring, tracks, push-to.
    static constexpr std::array<int, 8> columnWidths{210, 92, 40, 130, 92, 170, 150, 150};

    AudioPropertiesRow(qt::QtAppModel& model, const SourceDescriptor& source, QWidget* parent = nullptr);

    /// Shows the source as the document has it now, highlighted when it is the mixer's focus.
    void refresh(const SourceDescriptor& source, bool focused);

    const Uuid& source() const { return source_.id; }
    bool isHighlighted() const { return focused_; }
    kit::DBField* volumeField() const { return volume_; }
    QCheckBox* muteBox() const { return mute_; }
    QSlider* balanceSlider() const { return balance_; }
    QWidget* balanceCell() const { return balanceCell_; }
    kit::NumberField* syncField() const { return sync_; }
    QComboBox* monitoringPicker() const { return monitoring_; }
    kit::TrackToggles* trackToggles() const { return tracks_; }
    QComboBox* pushPicker() const { return push_; }
    kit::NumberField* delayField() const { return delay_; }
    kit::Chip* globalChip() const { return global_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    /// The symbol is a tinted pixmap: a new appearance tints it again.
    void changeEvent(QEvent* event) override;

private:
    /// Changes the row's copy and hands it to the model as one edit; a key prefix is followed by the
    /// source's identifier, no prefix leaves the model's per-source key.
    void submit(const std::function<void(SourceDescriptor&)>& change, const char* label,
                const char* keyPrefix = nullptr);

    qt::QtAppModel& model_;
    SourceDescriptor source_;
    bool focused_ = false;
    QLabel* symbol_;
    live::ElidedLabel* name_;
    kit::Chip* global_;
    kit::DBField* volume_;
    QCheckBox* mute_;
    QWidget* balanceCell_;
    QSlider* balance_;
    kit::NumberField* sync_;
    QComboBox* monitoring_;
    kit::TrackToggles* tracks_;
    QComboBox* push_;
    kit::NumberField* delay_;
};

} // namespace divezuz::mixer
