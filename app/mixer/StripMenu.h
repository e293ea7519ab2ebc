#pragma once
/// A strip's menu, as its context menu and behind its "More" button: filters, the properties sheet,
/// tracks, monitoring, volume and clip resets, and removal of an audio input. Built from the document
/// each time it opens.

// Qt first: moc reads the standard headers that Uuid.h pulls in only after Qt's own.
#include <QMenu>

#include "platform/foundation/Uuid.h"

namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::mixer {

class StripMenu : public QMenu {
    Q_OBJECT
public:
    StripMenu(qt::QtAppModel& model, Uuid source, QWidget* parent = nullptr);

    /// Fills the menu from the source as it is now; opening the menu does this.
    void rebuild();

private:
    qt::QtAppModel& model_;
    Uuid source_;
};

/// Opens the audio filters sheet of a source.
void openAudioFilters(qt::QtAppModel& model, const Uuid& source);

} // namespace divezuz::mixer
