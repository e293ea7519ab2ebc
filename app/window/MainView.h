#pragma once
/// The main window's content: the layout of the current direction (board, marquee or rail) placing
/// the stage, the status pills, the orientation chooser, the record and go-live controls, the
/// destination list's slot and the mixer slot. Layouts change no document; they only place pieces.

#include "app/kit/Direction.h"
#include "app/preview/PreviewHub.h"
#include "app/window/LayoutGeometry.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace divezuz {
class UserDefaults;
}
namespace divezuz::kit {
class KitButton;
} // namespace divezuz::kit
namespace divezuz::live {
class DestinationList;
class GoLiveButton;
class LiveSheets;
class NoticeLine;
class RecordToggle;
} // namespace divezuz::live
namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::window {

class OnAirBadge;
class OrientationChooser;
class PreviewView;

/// What the main view's controls call; the shell fills what exists.
struct MainViewActions {
    std::function<void()> goLive;        ///< the go-live button's road
    std::function<void()> stopStreaming; ///< "Stop All" in the stop-all confirmation
    std::function<void()> startRecording;
    std::function<void()> stopRecording;
};

/// The stop-all confirmation's message from the platforms of the enabled destinations and whether a
/// recording is tied to going live.
QString stopAllMessage(bool instagram, bool tiktok, bool recordingTied);

/// Whether the first-run sheet opens: never once done; with the route "onboarding"; otherwise only in
/// a run that is not scripted.
bool opensOnboarding(bool onboardingDone, const std::optional<std::string>& route, bool scenario, bool fresh);

/// "16:9" caption text under the stage: the active scene and the canvas.
QString stageCaption(const std::optional<std::string>& sceneName, CanvasID canvas);

class MainView : public QWidget {
    Q_OBJECT
public:
    MainView(qt::QtAppModel& model, std::shared_ptr<preview::PreviewHub> hub, MainViewActions actions,
             UserDefaults* viewDefaults, bool forcePreview, QWidget* parent = nullptr);

    kit::DirectionLayout layout() const { return layout_; }
    PreviewView* stage() const { return stage_; }
    OnAirBadge* badge() const { return badge_; }
    OrientationChooser* chooser() const { return chooser_; }
    live::GoLiveButton* goLiveButton() const { return goLive_; }
    /// None in the marquee layout, which records from the toolbar.
    live::RecordToggle* recordToggle() const { return record_; }
    live::NoticeLine* noticeLine() const { return notice_; }
    live::DestinationList* destinationList() const { return destinations_; }
    live::LiveSheets* liveSheets() const { return sheets_; }
    QLabel* marqueeStatus() const { return status_; }

    /// The rail's open panel ("" for none); stored under "rail.panel".
    QString railPanel() const { return railPanel_; }
    void setRailPanel(const QString& raw);

    void refresh();

    /// The shown layout's go-live road (Ctrl+L): the rail opens its Platforms panel first.
    void goLiveRoad();

    /// Asks "Stop every destination?"; true when the user chose "Stop All" (and the stop was asked for).
    bool confirmStopAll();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();
    void showAlert();
    QWidget* makePanel();

    qt::QtAppModel& model_;
    std::shared_ptr<preview::PreviewHub> hub_;
    MainViewActions actions_;
    UserDefaults* viewDefaults_;
    kit::DirectionLayout layout_;
    QString railPanel_;

    QWidget* stageBox_ = nullptr;
    PreviewView* stage_ = nullptr;
    QLabel* caption_ = nullptr;
    OnAirBadge* badge_ = nullptr;
    OrientationChooser* chooser_ = nullptr;
    live::LiveSheets* sheets_ = nullptr;
    live::DestinationList* destinations_ = nullptr;
    live::NoticeLine* notice_ = nullptr;
    live::RecordToggle* record_ = nullptr;
    live::GoLiveButton* goLive_ = nullptr;
    QWidget* mixerSlot_ = nullptr;
    QWidget* rightColumn_ = nullptr;
    QWidget* lowerPanel_ = nullptr;
    QWidget* band_ = nullptr;
    QLabel* status_ = nullptr;
    QWidget* rail_ = nullptr;
    std::vector<kit::KitButton*> railTabs_;
    bool alertShown_ = false;
};

} // namespace divezuz::window
