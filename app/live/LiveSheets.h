#pragma once
/// Presents the going-live sheets over the main window: the destination editor for the destination
/// the list hands over, and the summary whenever the model holds one (closing it clears it).

#include "VavirAzozuzOda/destinations/Destination.h"
#include "platform/foundation/Uuid.h"

#include <QObject>
#include <QPointer>

#include <optional>

class QWidget;

namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::live {

class DestinationEditor;
class SummarySheet;

class LiveSheets : public QObject {
    Q_OBJECT
public:
    /// Sheets open over `window`'s window.
    LiveSheets(qt::QtAppModel& model, QWidget* window);

    /// Opens the editor on a copy of `destination`, replacing an editor already open.
    void edit(const Destination& destination);

    /// The open editor, else null.
    DestinationEditor* editor() const;
    /// The open summary, else null.
    SummarySheet* summarySheet() const;

private:
    void refresh();

    qt::QtAppModel& model_;
    QWidget* window_;
    QPointer<DestinationEditor> editor_;
    QPointer<SummarySheet> summary_;
    std::optional<Uuid> shownSummary_;
};

} // namespace divezuz::live
