/*
 * Fills a source's menu with items that act on the model. rebuild runs in the constructor and
 * again before each showing, and reads the source afresh for the check marks and the optional
 * Remove item. The handlers capture the source's id, not the descriptor pointer, because the
 * collection may change between building and clicking; the track and monitoring handlers look the
 * source up again and do nothing if it is gone.
 */
#include "app/mixer/StripMenu.h"

#include "app/kit/Icons.h"
#include "app/mixer/StripRules.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"

#include "VavirAzozuzOda/audio/AudioMeterBank.h"
#include "VavirAzozuzOda/engine/MediaEngine.h"

namespace divezuz::mixer {

namespace {

template <typename Action> QAction* addItem(QMenu* menu, const QString& title, Action action) {
    QAction* item = menu->addAction(title);
    // The menu is the context object, so the connection ends when either the menu or the item is
    // destroyed.
    QObject::connect(item, &QAction::triggered, menu, action);
    return item;
}

} // namespace

void openAudioFilters(qt::QtAppModel& model, const Uuid& source) {
    model.model().setAudioFiltersSourceID(source);
}

StripMenu::StripMenu(qt::QtAppModel& model, Uuid source, QWidget* parent)
    : QMenu(parent), model_(model), source_(source) {
    connect(this, &QMenu::aboutToShow, this, &StripMenu::rebuild);
    rebuild();
}

void StripMenu::rebuild() {
    // clear removes the actions, but the submenus are child widgets of this menu and would pile up
    // with each opening. deleteLater puts off their destruction until control is back in the event
    // loop.
    for (QMenu* sub : findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        sub->deleteLater();
    clear();
    AppModel& m = model_.model();
    const SourceDescriptor* source = m.collection().source(source_);
    // A source that no longer exists leaves the menu empty, since the old items are already
    // cleared.
    if (!source) return;
    Uuid id = source_;
    qt::QtAppModel& model = model_;

    addItem(this, QStringLiteral("Audio Filters…"), [&model, id] { openAudioFilters(model, id); });
    addItem(this, QStringLiteral("Advanced Audio Properties…"), [&model, id] {
        // The id is set before the sheet is shown, so the model already names the source when the
        // sheet comes up.
        model.model().setMixerFocusID(id);
        model.model().setAudioPropertiesShown(true);
    });
    addSeparator();

    QMenu* tracks = addMenu(QStringLiteral("Tracks"));
    for (int n = 1; n <= TrackMask::count; ++n) {
        QAction* track = tracks->addAction(QStringLiteral("Track %1").arg(n));
        track->setCheckable(true);
        // Set before the toggled signal is connected; the other way round, merely building the
        // menu would write track changes to the model.
        track->setChecked(source->tracks.contains(n));
        connect(track, &QAction::toggled, this, [&model, id, n](bool on) {
            const SourceDescriptor* now = model.model().collection().source(id);
            if (!now) return;
            // Starts from the mask as it is at the click, so only track n changes: with tracks 1
            // and 2 on, unticking 2 leaves 1.
            TrackMask mask = now->tracks;
            if (on)
                mask.insert(TrackMask::track(n));
            else
                mask.remove(TrackMask::track(n));
            model.model().setSourceTracks(id, mask);
        });
    }

    QMenu* monitoring = addMenu(QStringLiteral("Monitoring"));
    for (MonitoringMode mode : allMonitoringModes) {
        QAction* item = monitoring->addAction(QString::fromUtf8(displayName(mode)));
        if (mode == source->monitoring) item->setIcon(kit::Icons::icon(QStringLiteral("checkmark")));
        connect(item, &QAction::triggered, this, [&model, id, mode] {
            const SourceDescriptor* now = model.model().collection().source(id);
            if (!now) return;
            // The whole descriptor is passed to updateSource, so the copy is taken at the click;
            // one from the time of building could undo edits made since.
            SourceDescriptor next = *now;
            next.monitoring = mode;
            model.model().updateSource(next, "Change Monitoring");
        });
    }

    addItem(this, QStringLiteral("Reset Volume to 0 dB"),
            [&model, id] { model.model().setSourceVolume(id, 0); });
    addItem(this, QStringLiteral("Reset Clip Light"),
            [&model, id] { model.model().meterBank().resetClip(model.model().engine().mixer(), id); });
    if (stripOffersRemove(source->kind)) {
        addSeparator();
        QAction* remove =
            addItem(this, QStringLiteral("Remove"), [&model, id] { model.model().removeAudioInput(id); });
        remove->setObjectName(QStringLiteral("stripRemove"));
    }
}

} // namespace divezuz::mixer
