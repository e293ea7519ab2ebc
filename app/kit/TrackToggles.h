#pragma once
/// A row of six numbered chips that switch the audio tracks of a mask on and off.

#include "VavirAzozuzOda/model/TrackMask.h"

#include <QWidget>

#include <array>

class QAbstractButton;

namespace divezuz::kit {

class TrackToggles : public QWidget {
    Q_OBJECT
public:
    /// Compact chips are 16 × 16, two points apart; the others 22 × 20.
    explicit TrackToggles(bool compact = false, QWidget* parent = nullptr);

    /// The bound mask changed elsewhere.
    void setMask(TrackMask mask);
    TrackMask mask() const { return mask_; }
    bool isCompact() const { return compact_; }
    /// Chip n (1 … 6).
    QAbstractButton* chip(int track) const { return chips_.at(static_cast<std::size_t>(track - 1)); }

signals:
    /// A chip was pressed; the owner writes the mask where it belongs.
    void maskEdited(divezuz::TrackMask mask);

private:
    void refresh();

    bool compact_;
    TrackMask mask_;
    std::array<QAbstractButton*, TrackMask::count> chips_{};
};

} // namespace divezuz::kit
