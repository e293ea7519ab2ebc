#pragma once
/// The main window's content: the layout of the current direction (board and marquee beside the
/// sidebar column, or the rail on its own) under the top banner, the window state the layouts share
/// (the destination being edited, the checklist popover, the stop-all confirmation), and everything
/// presented over the window: the model's alert, the stop-all confirmation, the onboarding decision
/// and every sheet registered for a property.

#include "app/kit/Direction.h"
#include "app/preview/PreviewHub.h"
#include "app/window/ViewSlots.h"

#include "VavirAzozuzOda/destinations/Destination.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>

class QSplitter;

namespace divezuz {
class UserDefaults;
}
namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::window {

class OnAirBadge;
class OrientationChooser;
class PreviewView;
class StageView;
class WindowLayout;

/// The stop-all confirmation's message from the platforms of the enabled destinations and whether a
/// recording is tied to going live.
QString stopAllMessage(bool instagram, bool tiktok, bool recordingTied);

/// Moves `dialog` (at its laid-out size) so it is centred on `window`'s frame.
void centreOnWindow(QWidget& dialog, const QWidget& window);

class MainView : public QWidget {
    Q_OBJECT
public:
    /// `viewDefaults` keeps view state such as the rail's open panel; `forcePreview`: covered windows
    /// still show their previews.
    MainView(qt::QtAppModel& model, std::shared_ptr<preview::PreviewHub> hub, const ViewSlots& viewSlots,
             UserDefaults* viewDefaults, bool forcePreview, QWidget* parent = nullptr);
    ~MainView() override;

    kit::DirectionLayout layout() const { return layoutKind_; }
    WindowLayout* windowLayout() const { return layout_; }
    /// The sidebar column of the board and marquee layouts; null for the rail.
    QWidget* sidebar() const { return sidebar_; }
    StageView* stageView() const;
    /// The stage's canvas preview; null in studio mode.
    PreviewView* stage() const;
    OnAirBadge* badge() const;
    OrientationChooser* chooser() const;
    const SlotContext& context() const { return context_; }

    // Window state the layouts share.
    const std::optional<Destination>& editingDestination() const { return editingDestination_; }
    void setEditingDestination(std::optional<Destination> destination);
    bool showChecklist() const { return showChecklist_; }
    void setShowChecklist(bool show);
    bool confirmStop() const { return confirmStop_; }
    /// True raises "Stop every destination?"; closing it sets false again.
    void setConfirmStop(bool confirm);
    bool showOnboarding() const { return showOnboarding_; }
    void setShowOnboarding(bool show);

    /// The one road to going live, for the go-live button, the rail's control and Ctrl+L: while live it
    /// asks whether to stop everything; otherwise the rail opens its Platforms panel, and while going
    /// live is allowed a blocking checklist item opens the checklist, else streaming starts.
    void goLiveRoad();

    /// The open stop-all confirmation, if any.
    QMessageBox* stopAllBox() const { return stopAll_; }
    /// The open sheet registered under `name`, if any.
    QDialog* sheet(const std::string& name) const;

signals:
    void editingDestinationChanged();
    void showChecklistChanged(bool show);
    void confirmStopChanged(bool confirm);
    void showOnboardingChanged(bool show);

protected:
    void showEvent(QShowEvent* event) override;
    /// Sees the window first on the screen.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void presentSheets();
    void showAlert();
    void openStopAll();

    qt::QtAppModel& model_;
    const ViewSlots& slots_;
    SlotContext context_;
    kit::DirectionLayout layoutKind_;
    QSplitter* split_ = nullptr;
    QWidget* sidebar_ = nullptr;
    WindowLayout* layout_ = nullptr;

    std::optional<Destination> editingDestination_;
    bool showChecklist_ = false;
    bool confirmStop_ = false;
    bool showOnboarding_ = false;
    bool appeared_ = false;
    /// Shown, but not yet on the screen: sheets wait (see showEvent).
    bool awaitingScreen_ = false;
    bool alertShown_ = false;
    QPointer<QMessageBox> stopAll_;

    struct OpenSheet {
        std::string key;
        QPointer<QDialog> dialog;
    };
    std::map<std::string, OpenSheet> openSheets_;
};

} // namespace divezuz::window
