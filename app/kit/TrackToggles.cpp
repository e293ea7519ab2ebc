/*
 * Shows a track mask as a row of chips and reports the user's edits. A click computes a new mask,
 * stores it, refreshes every chip and then emits maskEdited; setMask takes the same path without
 * the signal, so an owner can write the value back without starting a loop. The mask is the only
 * source of truth, and the chips merely mirror it.
 */
#include "app/kit/TrackToggles.h"

#include "app/kit/Theme.h"
#include "app/kit/TrackChipRules.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace divezuz::kit {

namespace {

/// One chip: the track number on a small rounded fill, lit or dark.
class TrackChip : public QAbstractButton {
public:
    TrackChip(int track, QSize size, QWidget* parent) : QAbstractButton(parent), size_(size) {
        setText(QString::number(track));
        setFixedSize(size);
        setCursor(Qt::PointingHandCursor);
        // Clicking a chip leaves keyboard focus where it was, for example in a text field.
        setFocusPolicy(Qt::NoFocus);
        // Lit or dark comes from the mask through setOn, so the button must not keep a checked
        // state of its own.
        setCheckable(false);
    }
    void setOn(bool on) {
        on_ = on;
        update();
    }
    bool isOn() const { return on_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath body;
        body.addRoundedRect(QRectF(rect()), 4, 4);
        // A lit chip swaps to a strong fill with the number in the window colour.
        p.fillPath(body, Theme::color(on_ ? ThemeColor::secondary : ThemeColor::cardRaised));
        p.setFont(Theme::font(ThemeFont::stat));
        p.setPen(Theme::color(on_ ? ThemeColor::window : ThemeColor::tertiary));
        p.drawText(rect(), Qt::AlignCenter, text());
    }
    QSize sizeHint() const override { return size_; }

private:
    QSize size_;
    bool on_ = false;
};

} // namespace

TrackToggles::TrackToggles(bool compact, QWidget* parent) : QWidget(parent), compact_(compact) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(compact ? 2 : static_cast<int>(Theme::space().xs));
    QSize size = compact ? QSize(16, 16) : QSize(22, 20);
    for (int n = 1; n <= TrackMask::count; ++n) {
        auto* chip = new TrackChip(n, size, this);
        // The array only points at the chips; the row owns them as Qt children. Track n sits at
        // index n - 1.
        chips_[static_cast<std::size_t>(n - 1)] = chip;
        row->addWidget(chip, 0, Qt::AlignVCenter);
        connect(chip, &QAbstractButton::clicked, this, [this, n] {
            // The mask is stored before the signal goes out, so a slot that reads mask() sees the
            // new value, and one that passes it back to setMask returns early.
            mask_ = toggledTrack(mask_, n);
            refresh();
            emit maskEdited(mask_);
        });
    }
    row->addStretch(1);
    refresh();
}

void TrackToggles::setMask(TrackMask mask) {
    if (mask == mask_) return;
    mask_ = mask;
    refresh();
}

void TrackToggles::refresh() {
    for (int n = 1; n <= TrackMask::count; ++n) {
        // The cast holds because only the constructor fills the array, and it stores nothing but
        // TrackChip objects.
        auto* chip = static_cast<TrackChip*>(chips_[static_cast<std::size_t>(n - 1)]);
        bool on = mask_.contains(n);
        chip->setOn(on);
        chip->setToolTip(QString::fromStdString(trackChipTooltip(n, on)));
        chip->setAccessibleName(QString::fromStdString(trackChipAccessibleName(n, on)));
    }
}

} // namespace divezuz::kit
