/*
 * Shows the master gain on a fader and in a level field, and writes edits of either back to the
 * settings. An edit goes through store into updateSettings; a settings change then runs refresh,
 * which pushes the stored gain to both controls, so they mirror one value and stay in step. The
 * pieces stand in one line or two, as StripRow decides from the width.
 */
#include "app/mixer/MasterRow.h"

#include "app/kit/DBField.h"
#include "app/kit/Icons.h"
#include "app/mixer/FaderControl.h"
#include "app/mixer/FaderRules.h"
#include "app/mixer/GainReductionReadout.h"
#include "app/mixer/TrackMeter.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/window/ModelChanges.h"

#include <QEvent>
#include <QLabel>

#include <algorithm>
#include <cmath>

namespace divezuz::mixer {

using kit::Theme;
using kit::ThemeColor;

MasterRow::MasterRow(qt::QtAppModel& model, QWidget* parent) : StripRow(parent), model_(model) {
    setObjectName(QStringLiteral("masterRow"));
    setAccessibleName(QStringLiteral("Master"));
    symbol_ = new QLabel(this);
    symbol_->setAlignment(Qt::AlignCenter);
    title_ = new QLabel(QStringLiteral("Master"), this);
    QFont font = Theme::font(kit::ThemeFont::label);
    font.setWeight(QFont::Medium);
    title_->setFont(font);
    meter_ = new TrackMeter(model_, 1, false, this);
    meter_->setBackdrop(kit::KitColor(ThemeColor::cardRaised));
    double gain = model_.model().settings().master.gainDB;
    fader_ = new FaderControl(
        gain, false, maxDB, [this](double db) { store(db); }, this);
    db_ = new kit::DBField(-60, maxDB, this);
    db_->setFixedWidth(82);
    connect(db_, &kit::DBField::valueEdited, this, [this](double db) { store(db); });
    readout_ = new GainReductionReadout(model_, this);
    window::onModelChange(model_, this, ChangeSet(ModelChange::settings), [this] { refresh(); });
    refresh();
}

void MasterRow::store(double db) {
    // Only silence needs a number; the field and the fader keep to their own ranges.
    double level = std::isfinite(db) ? db : faderSilenceDB;
    // Stops an echo: if a control reports back the value refresh has just given it, no second
    // settings update starts.
    if (level == model_.model().settings().master.gainDB) return;
    model_.model().updateSettings([level](Settings& s) { s.master.gainDB = level; });
}

void MasterRow::refresh() {
    symbol_->setPixmap(kit::Icons::pixmap(QStringLiteral("speaker.wave.3"),
                                          Theme::color(ThemeColor::secondary), 12, devicePixelRatioF()));
    double gain = model_.model().settings().master.gainDB;
    fader_->setLevel(gain);
    db_->setValue(gain);
}

kit::KitColor MasterRow::fill() const {
    return ThemeColor::cardRaised;
}

// The widths and the gap count must match the pieces in place. They come to 402 plus six spacings
// (four gaps and two margins); if the sum fell behind, one line would be chosen where the pieces
// do not fit.
int MasterRow::wideWidth() const {
    // symbol, title, level, field, readout; four gaps.
    return wideWidthFor(16 + 120 + 120 + 82 + 64, 4);
}

// The two-line form has no spot for the readout and place gives it no geometry there, so it has to
// be hidden or it would stay where it last stood.
void MasterRow::layoutChanged() {
    readout_->setVisible(!isCompact());
}

void MasterRow::place() {
    int s = static_cast<int>(Theme::space().s);
    int xs = static_cast<int>(Theme::space().xs);
    int fieldHeight = std::min(db_->sizeHint().height(), 26);
    if (!isCompact()) {
        // The piece without a widget only reserves the level column. lay returns rectangles in the
        // order of the pieces, so at[2] below must keep pointing at that entry.
        std::vector<QRect> at = lay({{symbol_, 16},
                                     {title_, 120},
                                     {nullptr, 120, true, 28},
                                     {db_, 82, false, fieldHeight},
                                     {readout_, 64, false, 20}},
                                    QRect(s, 0, width() - 2 * s, height()), s);
        placeLevel(meter_, fader_, at[2]);
        return;
    }
    lay({{symbol_, 16}, {title_, 0, true}, {db_, 82, false, fieldHeight}}, QRect(s, xs, width() - 2 * s, 28),
        s);
    // Left margin, symbol and gap together, so the meter and fader start under the title and not
    // under the symbol.
    int indent = s + s + 16;
    placeLevel(meter_, fader_, QRect(indent, xs + 28 + xs, width() - indent - s, 28));
}

void MasterRow::changeEvent(QEvent* event) {
    StripRow::changeEvent(event);
    if (event->type() == QEvent::StyleChange) refresh();
}

} // namespace divezuz::mixer
