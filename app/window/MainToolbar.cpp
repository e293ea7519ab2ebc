/*
 * Creates the toolbar's actions and the "More" menu once, then keeps them in step with the model.
 * A press goes to the model or to one of the hooks in ToolbarActions, which is tested before it is
 * called. Labels, icons and check marks are not set by the presses: refresh() derives them from
 * the model when settings or session change, and again when the palette or style does. The
 * projector entries are instead worked out as their menus open.
 */
#include "app/window/MainToolbar.h"

#include "app/kit/Icons.h"
#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/window/ModelChanges.h"

#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

namespace divezuz::window {

using kit::Theme;
using kit::ThemeColor;

namespace {

/// Symbols in the text colour of the appearance now shown, with clear room after the glyph: the
/// tool buttons leave next to none between symbol and label.
QIcon tinted(const QString& symbol, qreal ratio) {
    // Sizes in logical pixels: at a ratio of 2 the pixmap is 48 × 36 device pixels and shows as 24
    // × 18, the last 6 of the width left empty.
    constexpr int glyph = 18;
    constexpr int room = 6;
    QPixmap padded(QSize(glyph + room, glyph) * ratio);
    // Set before painting, so that the painter works in logical units and the glyph keeps its size
    // at any ratio.
    padded.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined, so the room beside the glyph has to be cleared.
    padded.fill(Qt::transparent);
    // The painter is a temporary that ends with this statement, so nothing is still painting on
    // the pixmap when the icon takes it.
    QPainter(&padded).drawPixmap(0, 0,
                                 kit::Icons::pixmap(symbol, Theme::color(ThemeColor::text), glyph, ratio));
    return QIcon(padded);
}

} // namespace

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
    // Record, pause and replay are created without text; refresh() names them for the current
    // state.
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
        // Both hooks are needed, because the new state is the opposite of the one read at the
        // press.
        if (actions_.setRecordingPaused && actions_.recordingPaused) {
            actions_.setRecordingPaused(!actions_.recordingPaused());
        }
    });
    // The handler hangs on the action's triggered signal, which setChecked() does not send, so
    // refresh() can set the check mark without writing back into the model.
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
    // Each submenu opens projectors of the canvas edited when the menu opens.
    using Projector = ToolbarActions::Projector;
    for (auto [title, what] : {std::pair{QStringLiteral("Program"), Projector::program},
                               std::pair{QStringLiteral("Preview"), Projector::preview},
                               std::pair{QStringLiteral("Multiview"), Projector::multiview}}) {
        QMenu* submenu = more_->addMenu(title);
        // Settled once here, as the hooks do not change after construction.
        submenu->setEnabled(static_cast<bool>(actions_.projectorItems));
        connect(submenu, &QMenu::aboutToShow, this, [this, submenu, what] {
            // The entries are rebuilt at each opening; without clearing, those of the last opening
            // would stay and double up.
            submenu->clear();
            if (actions_.projectorItems) {
                actions_.projectorItems(submenu, what, model_.model().settings().orientation);
            }
        });
        if (what == Projector::preview) {
            // Kept so that refresh() can hide the whole Preview submenu outside studio mode.
            previewProjector_ = submenu->menuAction();
        }
    }
    closeAllProjectors_ = more_->addAction(QStringLiteral("Close All Projectors"), this, [this] {
        if (actions_.closeAllProjectors) {
            actions_.closeAllProjectors();
        }
    });
    // Asked as the menu opens, since refresh() does not look at projectors; without the hook the
    // entry stays hidden.
    connect(more_, &QMenu::aboutToShow, this, [this] {
        closeAllProjectors_->setVisible(actions_.projectorsOpen && actions_.projectorsOpen());
    });
    closeAllProjectors_->setVisible(false);
    more_->addSeparator();
    streamer_ = more_->addAction(QStringLiteral("Streamer Mode (hide keys and URLs)"), this, [this](bool on) {
        // Changes this one field and leaves the other settings as they are.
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
    // The toolbar makes this button itself when the action is added. The action has no handler of
    // its own, so a plain click has to open the menu at once.
    if (auto* button = qobject_cast<QToolButton*>(widgetForAction(moreAction))) {
        button->setPopupMode(QToolButton::InstantPopup);
        // The arrow beside the label, not in the corner under it.
        button->setStyleSheet(QStringLiteral("QToolButton { padding-right: 16px; } "
                                             "QToolButton::menu-indicator { subcontrol-origin: padding; "
                                             "subcontrol-position: center right; right: 4px; }"));
    }
    // Set only after the other actions exist, because changeEvent() takes a non-null value as the
    // sign that refresh() may use them. A style or palette event during construction is therefore
    // passed over.
    moreAction_ = moreAction;

    onModelChange(model_, this, ChangeSet(ModelChange::settings) | ModelChange::session,
                  [this] { refresh(); });
    // The first fill; the subscription above only answers later changes.
    refresh();
}

void MainToolbar::changeEvent(QEvent* event) {
    // The appearance changed: the symbols follow the new text colour.
    if (moreAction_ && (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)) {
        refresh();
    }
    QToolBar::changeEvent(event);
}

void MainToolbar::refresh() {
    // These two symbols never change with the state, but they are drawn again for the current text
    // colour and pixel ratio.
    studio_->setIcon(tinted(QStringLiteral("rectangle.split.2x1"), devicePixelRatioF()));
    moreAction_->setIcon(tinted(QStringLiteral("ellipsis.circle"), devicePixelRatioF()));
    AppModel& m = model_.model();
    bool recording = m.isRecording();
    record_->setText(recording ? QStringLiteral("Stop Recording") : QStringLiteral("Record"));
    record_->setIcon(tinted(recording ? QStringLiteral("stop.circle") : QStringLiteral("record.circle"),
                            devicePixelRatioF()));
    // The shortcut is only text in the tooltip here; this class binds no key to the action.
    record_->setToolTip(recordHelp(recording, QStringLiteral("Ctrl+Shift+R")));
    // Without the hook a recording counts as running, so the label reads "Pause".
    bool paused = actions_.recordingPaused && actions_.recordingPaused();
    pause_->setVisible(recording);
    pause_->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    pause_->setIcon(
        tinted(paused ? QStringLiteral("play.circle") : QStringLiteral("pause.circle"), devicePixelRatioF()));
    pause_->setToolTip(paused ? QStringLiteral("Resume recording (Ctrl+Alt+Shift+R)")
                              : QStringLiteral("Pause recording (Ctrl+Alt+Shift+R)"));
    studio_->setChecked(m.settings().studioMode);
    replay_->setText(m.isReplayActive() ? QStringLiteral("Stop Replay Buffer")
                                        : QStringLiteral("Start Replay Buffer"));
    // Saving is offered only while the buffer runs, the same state that turns the entry above into
    // "Stop Replay Buffer".
    saveReplay_->setEnabled(m.isReplayActive());
    previewProjector_->setVisible(m.settings().studioMode);
    streamer_->setChecked(m.settings().streamerMode);
}

} // namespace divezuz::window
