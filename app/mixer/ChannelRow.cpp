/*
 * Keeps one source's strip in step with the document. Edits leave through the model by the
 * source's identifier, and the look comes back through refresh(), which copies the descriptor out
 * of the document and pushes it into the child widgets. refresh() runs at the end of construction,
 * on collection and view changes, and on a style change. Layout is separate: place() positions the
 * children for the wide or the compact form, and layoutChanged() decides which buttons show.
 */
#include "app/mixer/ChannelRow.h"

#include "app/kit/DBField.h"
#include "app/kit/Icons.h"
#include "app/live/ElidedLabel.h"
#include "app/live/LabelRole.h"
#include "app/mixer/AudioMeter.h"
#include "app/mixer/FaderControl.h"
#include "app/mixer/StripButton.h"
#include "app/mixer/StripMenu.h"
#include "app/mixer/StripRules.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/window/ModelChanges.h"

#include "VavirAzozuzOda/audio/FaderTaper.h"
#include "VavirAzozuzOda/model/SourceKindNames.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

#include <algorithm>

namespace divezuz::mixer {

using kit::Theme;
using kit::ThemeColor;

ChannelRow::ChannelRow(qt::QtAppModel& model, const SourceDescriptor& source, bool active, QWidget* parent)
    : StripRow(parent), model_(model), source_(source), active_(active) {
    // The callbacks capture this copy of the identifier, so they don't depend on source_, which
    // refresh() replaces.
    const Uuid id = source.id;
    symbol_ = new QLabel(this);
    symbol_->setAlignment(Qt::AlignCenter);
    name_ = new live::ElidedLabel(Qt::ElideMiddle, this);
    name_->setFont(Theme::font(kit::ThemeFont::body));
    meter_ = new AudioMeter(model_, id, false, this);
    // The fader only reports the level. Its thumb moves when refresh() hands the stored value back
    // through setLevel().
    fader_ = new FaderControl(
        source.gainDB, false, FaderTaper::maxDB,
        [this, id](double db) { model_.model().setSourceVolume(id, db); }, this);
    db_ = new kit::DBField(-96, 26, this);
    db_->setFixedWidth(82);
    connect(db_, &kit::DBField::valueEdited, this,
            [this, id](double db) { model_.model().setSourceVolume(id, db); });
    mute_ = new StripButton(false, this);
    // The mute state is read from the document at the click, not from the copy in source_, and a
    // click does nothing once the source is gone.
    connect(mute_, &QAbstractButton::clicked, this, [this, id] {
        if (const SourceDescriptor* now = model_.model().collection().source(id))
            model_.model().setSourceMuted(id, !now->muted);
    });
    monitor_ = new StripButton(false, this);
    connect(monitor_, &QAbstractButton::clicked, this,
            [this, id] { model_.model().cycleSourceMonitoring(id); });
    filters_ = new StripButton(true, this);
    connect(filters_, &QAbstractButton::clicked, this, [this, id] { openAudioFilters(model_, id); });

    menu_ = new StripMenu(model_, id, this);
    more_ = new QToolButton(this);
    more_->setObjectName(QStringLiteral("stripMore"));
    more_->setFixedSize(28, 28);
    more_->setAutoRaise(true);
    more_->setPopupMode(QToolButton::InstantPopup);
    more_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    more_->setToolTip(QStringLiteral("Tracks, balance, sync offset, push-to-talk"));
    more_->setMenu(menu_);

    // A meter paints its own rectangle over the card, so its refresh repaints nothing else.
    meter_->setBackdrop(kit::KitColor(ThemeColor::card));
    window::onModelChange(model_, this, ChangeSet(ModelChange::collection) | ModelChange::view,
                          [this] { refresh(); });
    // Must come after every child is created, because it writes to all of them.
    refresh();
}

bool ChannelRow::focused() const {
    return model_.model().mixerFocusID() == source_.id;
}

kit::KitColor ChannelRow::fill() const {
    return focused() ? ThemeColor::cardRaised : ThemeColor::card;
}

void ChannelRow::refresh() {
    const SourceDescriptor* now = model_.model().collection().source(source_.id);
    // A removed source keeps its last look until the mixer drops the row.
    if (now) source_ = *now;
    const SourceDescriptor& s = source_;
    QString name = QString::fromStdString(s.name);
    // The pixmap is tinted with the current theme colour and rendered for the current pixel ratio,
    // so it is built anew on each refresh.
    symbol_->setPixmap(kit::Icons::pixmap(QString::fromUtf8(symbolName(s.kind)),
                                          Theme::color(ThemeColor::secondary), 12, devicePixelRatioF()));
    name_->setText(name);
    live::setRole(name_, active_ ? QString() : QStringLiteral("tertiary"));
    name_->setToolTip(QString::fromStdString(channelNameHelp(s.name, active_)));
    setAccessibleName(QString::fromStdString(channelAccessibleName(s.name)));

    // setLevel() never calls the fader's owner back, so showing a level here cannot turn into
    // another edit.
    fader_->setLevel(s.gainDB);
    db_->setValue(s.gainDB);
    // active_ is set only by the constructor, so a source that starts or stops being heard needs a
    // new row.
    meter_->setDimmed(!active_ || s.muted);
    // The meter paints its own background, so it has to be given the card colour again when focus
    // changes it.
    meter_->setBackdrop(fill());

    mute_->setLook(muteLook(s.muted));
    mute_->setToolTip(QString::fromStdString(muteHelp(s.muted)));
    mute_->setAccessibleName(QString::fromStdString(muteAccessibleName(s.muted, s.name)));
    monitor_->setLook(monitorLook(s.monitoring));
    monitor_->setToolTip(QString::fromStdString(monitorHelp(s.monitoring)));
    monitor_->setAccessibleName(QString::fromStdString(monitorAccessibleName(s.monitoring)));
    int filters = enabledAudioFilterCount(s);
    filters_->setLook(filtersLook(filters));
    filters_->setToolTip(QString::fromStdString(filtersHelp(filters)));
    filters_->setAccessibleName(QString::fromStdString(filtersAccessibleName(s.name)));
    more_->setIcon(QIcon(kit::Icons::pixmap(QStringLiteral("ellipsis"), Theme::color(ThemeColor::secondary),
                                            16, devicePixelRatioF())));
    more_->setAccessibleName(QString::fromStdString(moreAccessibleName(s.name)));
    update();
}

// The fixed parts add up to 450 before the gaps. They repeat the widths place() uses in the wide
// form, so the two must change together.
int ChannelRow::wideWidth() const {
    // symbol, name, level, field, four buttons; seven gaps.
    return wideWidthFor(16 + 120 + 120 + 82 + 4 * 28, 7);
}

// place() leaves these two out of the compact form, so they are hidden here; otherwise they would
// stay visible at their last position.
void ChannelRow::layoutChanged() {
    monitor_->setVisible(!isCompact());
    filters_->setVisible(!isCompact());
}

void ChannelRow::place() {
    int s = static_cast<int>(Theme::space().s);
    int xs = static_cast<int>(Theme::space().xs);
    int fieldHeight = std::min(db_->sizeHint().height(), 26);
    if (!isCompact()) {
        // The null entry reserves one cell that the meter and the fader share. Its rectangle is
        // read back below as at[2], so an entry added ahead of it has to move that index too.
        std::vector<QRect> at = lay({{symbol_, 16},
                                     {name_, 120},
                                     {nullptr, 120, true, 28},
                                     {db_, 82, false, fieldHeight},
                                     {mute_, 28},
                                     {monitor_, 28},
                                     {filters_, 28},
                                     {more_, 28}},
                                    QRect(s, 0, width() - 2 * s, height()), s);
        placeLevel(meter_, fader_, at[2]);
        return;
    }
    // The compact form takes two lines: the controls in the first, 28 high and xs from the top,
    // and the level in the second.
    lay({{symbol_, 16}, {name_, 0, true}, {db_, 82, false, fieldHeight}, {mute_, 28}, {more_, 28}},
        QRect(s, xs, width() - 2 * s, 28), s);
    // The left margin, the 16-wide symbol and one gap, so the level starts under the name. With s
    // at 8 this would be 32.
    int indent = s + s + 16;
    placeLevel(meter_, fader_, QRect(indent, xs + 28 + xs, width() - indent - s, 28));
}

// A left press on the fader doesn't arrive here, because the fader handles it itself, so dragging
// a level leaves the mixer focus alone.
void ChannelRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) model_.model().setMixerFocusID(source_.id);
    QWidget::mousePressEvent(event);
}

void ChannelRow::contextMenuEvent(QContextMenuEvent* event) {
    // The same menu object as the more button's, and popup() returns at once instead of waiting
    // for a choice.
    menu_->popup(event->globalPos());
    event->accept();
}

void ChannelRow::changeEvent(QEvent* event) {
    StripRow::changeEvent(event);
    if (event->type() == QEvent::StyleChange) refresh();
}

} // namespace divezuz::mixer
