#pragma once
/// The main window's toolbar: record, pause while recording, studio mode and "More" (replay buffer,
/// projectors, streamer mode, chat and stats).

#include "VavirAzozuzOda/model/CanvasID.h"

#include <QToolBar>

#include <functional>

class QAction;
class QMenu;

namespace divezuz::qt {
class QtAppModel;
}

namespace divezuz::window {

/// What the toolbar calls beyond the model; empty hooks leave their items disabled.
struct ToolbarActions {
    std::function<void()> startRecording;
    std::function<void()> stopRecording;
    std::function<void(bool)> setRecordingPaused;
    std::function<bool()> recordingPaused;
    std::function<void()> startReplayBuffer;
    std::function<void()> stopReplayBuffer;
    std::function<void()> saveReplay;
    std::function<void(const QString&)> openWindow;
    /// Projectors: fills a submenu with the entries that open a projector of `what` on `canvas`.
    enum class Projector { program, preview, multiview };
    std::function<void(QMenu*, Projector what, CanvasID canvas)> projectorItems;
    std::function<bool()> projectorsOpen;
    std::function<void()> closeAllProjectors;
};

/// The record button's help: "Stop recording (Ctrl+Shift+R)" or the invitation to record.
QString recordHelp(bool recording, const QString& shortcut);

class MainToolbar : public QToolBar {
    Q_OBJECT
public:
    MainToolbar(qt::QtAppModel& model, ToolbarActions actions, QWidget* parent = nullptr);

    QAction* recordAction() const { return record_; }
    QAction* pauseAction() const { return pause_; }
    QAction* studioModeAction() const { return studio_; }
    QMenu* moreMenu() const { return more_; }
    QAction* streamerModeAction() const { return streamer_; }

    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    qt::QtAppModel& model_;
    ToolbarActions actions_;
    QAction* record_;
    QAction* pause_;
    QAction* studio_;
    QMenu* more_;
    QAction* replay_;
    QAction* saveReplay_;
    QAction* previewProjector_;
    QAction* closeAllProjectors_;
    QAction* streamer_;
    QAction* moreAction_ = nullptr;
};

} // namespace divezuz::window
