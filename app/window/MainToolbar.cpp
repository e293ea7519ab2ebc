#include "app/window/MainToolbar.h"

#include "app/kit/Icons.h"
#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"

#include <QMenu>
#include <QToolButton>

namespace divezuz::window {

using kit::Theme;
using kit::ThemeColor;

QString recordHelp(bool recording, const QString& shortcut) {
    return recording ? QStringLiteral("Stop recording (%1)").arg(shortcut)
                     : QStringLiteral("Record now, live or not (%1). Going live keeps the same file.")
                           .arg(shortcut);
}

MainToolbar::MainToolbar(qt::QtAppModel& model, ToolbarActions actions, QWidget* parent)
    : QToolBar(QStringLiteral("Toolbar"), parent), model_(model), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("mainToolbar"));
    setMovable(false);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    record_ = addAction(QString(), this, [this] {
        // Decided when pressed, not when drawn.
        if (model_.model().isRecording()) {
            if (actions_.stopRecording) {
                actions_.stopRecording();
            }
        } else if (actions_.startRecording) {
            actions_.startRecording();
        }
    });
    pause_ = addAction(QString(), this, [this] {
        if (actions_.setRecordingPaused && actions_.recordingPaused) {
            actions_.setRecordingPaused(!actions_.recordingPaused());
        }
    });
    studio_ =
        addAction(QStringLiteral("Studio Mode"), this, [this](bool on) { model_.model().setStudioMode(on); });
    studio_->setCheckable(true);
    studio_->setToolTip(
        QStringLiteral("Studio Mode: prepare scenes in Preview, then Transition to Program (Ctrl+Shift+P)"));

    more_ = new QMenu(QStringLiteral("More"), this);
    more_->addSection(QStringLiteral("Replay buffer"));
    replay_ = more_->addAction(QString(), this, [this] {
        if (model_.model().isReplayActive()) {
            if (actions_.stopReplayBuffer) {
                actions_.stopReplayBuffer();
            }
        } else if (actions_.startReplayBuffer) {
            actions_.startReplayBuffer();
        }
    });
    saveReplay_ = more_->addAction(QStringLiteral("Save Replay (Ctrl+Alt+R)"), this, [this] {
        if (actions_.saveReplay) {
            actions_.saveReplay();
        }
    });
    more_->addSection(QStringLiteral("Projectors"));
    // Projector windows come with the projectors issue; their entries are declared here.
    more_->addMenu(QStringLiteral("Program"))->setEnabled(false);
    previewProjector_ = more_->addMenu(QStringLiteral("Preview"))->menuAction();
    previewProjector_->setEnabled(false);
    more_->addMenu(QStringLiteral("Multiview"))->setEnabled(false);
    more_->addSeparator();
    streamer_ = more_->addAction(QStringLiteral("Streamer Mode (hide keys and URLs)"), this, [this](bool on) {
        model_.model().updateSettings([on](Settings& s) { s.streamerMode = on; });
    });
    streamer_->setCheckable(true);
    more_->addAction(QStringLiteral("Chat…"), this, [this] {
        if (actions_.openWindow) {
            actions_.openWindow(QStringLiteral("chat"));
        }
    });
    more_->addAction(QStringLiteral("Stats…"), this, [this] {
        if (actions_.openWindow) {
            actions_.openWindow(QStringLiteral("stats"));
        }
    });
    QAction* moreAction = addAction(QStringLiteral("More"));
    moreAction->setMenu(more_);
    moreAction->setToolTip(QStringLiteral("Replay buffer, projectors, streamer mode, chat and stats"));
    if (auto* button = qobject_cast<QToolButton*>(widgetForAction(moreAction))) {
        button->setPopupMode(QToolButton::InstantPopup);
    }
    moreAction->setIcon(kit::Icons::icon(QStringLiteral("ellipsis.circle")));
    studio_->setIcon(kit::Icons::icon(QStringLiteral("rectangle.on.rectangle")));

    connect(&model_, &qt::QtAppModel::changed, this, &MainToolbar::refresh);
    refresh();
}

void MainToolbar::refresh() {
    AppModel& m = model_.model();
    bool recording = m.isRecording();
    record_->setText(recording ? QStringLiteral("Stop Recording") : QStringLiteral("Record"));
    record_->setIcon(
        kit::Icons::icon(recording ? QStringLiteral("xmark.octagon") : QStringLiteral("record.circle")));
    record_->setToolTip(recordHelp(recording, QStringLiteral("Ctrl+Shift+R")));
    bool paused = actions_.recordingPaused && actions_.recordingPaused();
    pause_->setVisible(recording);
    pause_->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    pause_->setIcon(kit::Icons::icon(paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill")));
    pause_->setToolTip(paused ? QStringLiteral("Resume recording (Ctrl+Alt+Shift+R)")
                              : QStringLiteral("Pause recording (Ctrl+Alt+Shift+R)"));
    studio_->setChecked(m.settings().studioMode);
    replay_->setText(m.isReplayActive() ? QStringLiteral("Stop Replay Buffer")
                                        : QStringLiteral("Start Replay Buffer"));
    saveReplay_->setEnabled(m.isReplayActive());
    previewProjector_->setVisible(m.settings().studioMode);
    streamer_->setChecked(m.settings().streamerMode);
}

} // namespace divezuz::window
