#pragma once
/// The master strip: the program mix's track meter over the master fader, its level field and the
/// limiter's gain reduction. It edits the master level of the settings.

#include "app/mixer/StripRow.h"

class QLabel;

namespace divezuz::qt {
class QtAppModel;
}
namespace divezuz::kit {
class DBField;
}

namespace divezuz::mixer {

class FaderControl;
class GainReductionReadout;
class TrackMeter;

class MasterRow : public StripRow {
    Q_OBJECT
public:
    static constexpr double maxDB = 12;

    explicit MasterRow(qt::QtAppModel& model, QWidget* parent = nullptr);

    void refresh();

    TrackMeter* meter() const { return meter_; }
    FaderControl* fader() const { return fader_; }
    kit::DBField* levelField() const { return db_; }
    GainReductionReadout* readout() const { return readout_; }

protected:
    int wideWidth() const override;
    void place() override;
    void layoutChanged() override;
    kit::KitColor fill() const override;
    /// The symbols are tinted pixmaps: a new appearance tints them again.
    void changeEvent(QEvent* event) override;

private:
    void store(double db);

    qt::QtAppModel& model_;
    QLabel* symbol_;
    QLabel* title_;
    TrackMeter* meter_;
    FaderControl* fader_;
    kit::DBField* db_;
    GainReductionReadout* readout_;
};

} // namespace divezuz::mixer
