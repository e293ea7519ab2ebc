#include "app/shell/StudioMenus.h"

#include "app/kit/FileReveal.h"
#include "app/kit/Mnemonics.h"
#include "app/qt/QtAppModel.h"
#include "app/shell/MenuRules.h"
#include "app/shell/StudioWindows.h"

#include "VavirAzozuzOda/documents/LibraryNaming.h"

#include <QAbstractSpinBox>
#include <QActionGroup>
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>

namespace divezuz::shell {

namespace {

QString canvasTitle(CanvasID canvas) {
    return canvas == CanvasID::vertical ? QStringLiteral("9:16") : QStringLiteral("16:9");
}

QString kindNoun(DocumentKind kind) {
    return kind == DocumentKind::collections ? QStringLiteral("Scene Collection") : QStringLiteral("Profile");
}

/// The menu's title in the bar, with the letter that Alt opens it by; no two menus of the bar share one.
QString barTitle(DocumentKind kind) {
    return kind == DocumentKind::collections ? QStringLiteral("Scene &Collection")
                                             : QStringLiteral("&Profile");
}

} // namespace

StudioMenus::StudioMenus(QMenuBar* bar, qt::QtAppModel& model, StudioActions& actions, StudioWindows& windows,
                         std::function<void()> quit, QWidget* dialogParent)
    : QObject(bar), bar_(bar), model_(model), actions_(actions), windows_(windows), quit_(std::move(quit)),
      dialogParent_(dialogParent) {
    askName = [this](const QString& title, const QString& message, const QString& button,
                     const QString& proposed) -> std::optional<std::string> {
        QInputDialog dialog(dialogParent_);
        dialog.setWindowTitle(title);
        dialog.setLabelText(message.isEmpty() ? title : title + QStringLiteral("\n") + message);
        dialog.setTextValue(proposed);
        dialog.setOkButtonText(button);
        dialog.setCancelButtonText(QStringLiteral("Cancel"));
        if (auto* field = dialog.findChild<QLineEdit*>()) {
            field->setPlaceholderText(QStringLiteral("Name"));
            field->setMinimumWidth(280);
        }
        if (dialog.exec() != QDialog::Accepted) {
            return std::nullopt;
        }
        return promptAnswer(dialog.textValue());
    };
    reveal = kit::showInFileManager;

    buildFileAndEdit();
    buildViewAndHelp();
    buildLayer();
    buildScene();
    buildAudio();
    buildStream();
    buildDocuments(DocumentKind::collections);
    buildDocuments(DocumentKind::profiles);
    // Help goes last, where desktops expect it.
    bar_->addMenu(menus_.at(QStringLiteral("Help")));
    // Each item is picked by a letter of its own once its menu is open; the titles that follow the data
    // (scenes, collections, displays) take a free one there.
    for (QAction* title : bar_->actions())
        if (QMenu* menu = title->menu()) kit::keepMnemonics(*menu);
    // F10 opens the first menu, as on the desktops' own programs; Alt and a title's letter open that one.
    auto* openBar = new QShortcut(QKeySequence(Qt::Key_F10), bar_->window());
    openBar->setObjectName(QStringLiteral("openMenuBar"));
    connect(openBar, &QShortcut::activated, bar_, [this] {
        if (!bar_->actions().isEmpty()) bar_->setActiveAction(bar_->actions().front());
    });

    connect(&model_, &qt::QtAppModel::changed, this, [this] { refresh(); });
    refresh();
}

QAction* StudioMenus::action(MenuCommand command) const {
    auto it = commands_.find(command);
    return it == commands_.end() ? nullptr : it->second;
}

QMenu* StudioMenus::menu(const QString& title) const {
    auto it = menus_.find(title);
    return it == menus_.end() ? nullptr : it->second;
}

QAction* StudioMenus::add(QMenu* menu, const QString& title, std::function<void()> run,
                          std::optional<MenuCommand> command) {
    QAction* action = menu->addAction(title);
    if (command) {
        action->setShortcut(shortcutFor(*command));
        // Shortcuts work in the stats, chat and projector windows too.
        action->setShortcutContext(Qt::ApplicationShortcut);
        commands_[*command] = action;
    }
    connect(action, &QAction::triggered, this, [run = std::move(run)] {
        if (run) {
            run();
        }
    });
    return action;
}

void StudioMenus::routeUndo(bool redo) {
    // Typing is undone by the field being edited; the model's history is left alone.
    QWidget* focus = QApplication::focusWidget();
    if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        redo ? line->redo() : line->undo();
        return;
    }
    if (auto* text = qobject_cast<QTextEdit*>(focus)) {
        redo ? text->redo() : text->undo();
        return;
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
        redo ? plain->redo() : plain->undo();
        return;
    }
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(focus)) {
        if (QLineEdit* line = spin->findChild<QLineEdit*>()) {
            redo ? line->redo() : line->undo();
        }
        return;
    }
    redo ? model_.model().redo() : model_.model().undo();
}

void StudioMenus::buildFileAndEdit() {
    QMenu* file = bar_->addMenu(QStringLiteral("&File"));
    menus_[QStringLiteral("File")] = file;
    if (actions_.openSettings) {
        QAction* settings =
            add(file, QStringLiteral("&Settings…"), actions_.openSettings, MenuCommand::openSettings);
        settings->setObjectName(QStringLiteral("openSettings"));
        file->addSeparator();
    }
    add(
        file, QStringLiteral("&Quit"), [this] { quit_(); }, MenuCommand::quit);

    QMenu* edit = bar_->addMenu(QStringLiteral("&Edit"));
    menus_[QStringLiteral("Edit")] = edit;
    QAction* undo = add(
        edit, QStringLiteral("Undo"), [this] { routeUndo(false); }, MenuCommand::undo);
    QAction* redo = add(
        edit, QStringLiteral("Redo"), [this] { routeUndo(true); }, MenuCommand::redo);
    refreshers_.push_back([this, undo, redo] {
        undo->setText(QStringLiteral("&") + kit::literalMenuText(undoTitle(model_.model().undoLabel())));
        redo->setText(QStringLiteral("&") + kit::literalMenuText(redoTitle(model_.model().redoLabel())));
    });
}

void StudioMenus::buildViewAndHelp() {
    QMenu* view = bar_->addMenu(QStringLiteral("&View"));
    menus_[QStringLiteral("View")] = view;
    add(
        view, QStringLiteral("&Stats"), [this] { windows_.open(QStringLiteral("stats")); },
        MenuCommand::stats);
    view->addSeparator();

    // Made now, placed at the end of the bar by the constructor.
    auto* help = new QMenu(QStringLiteral("&Help"), bar_);
    menus_[QStringLiteral("Help")] = help;
    QAction* diagnostics = add(help, QStringLiteral("&Export Diagnostics…"), [this] {
        if (actions_.exportDiagnostics) {
            actions_.exportDiagnostics();
        }
    });
    QAction* updates = add(help, QStringLiteral("&Check for Updates…"), [this] {
        if (actions_.checkForUpdates) {
            actions_.checkForUpdates();
        }
    });
    refreshers_.push_back([this, diagnostics, updates] {
        diagnostics->setEnabled(static_cast<bool>(actions_.exportDiagnostics));
        updates->setEnabled(static_cast<bool>(actions_.checkForUpdates));
    });
}

void StudioMenus::buildLayer() {
    QMenu* layer = bar_->addMenu(QStringLiteral("&Layer"));
    menus_[QStringLiteral("Layer")] = layer;
    auto command = [this](std::string name) {
        return [this, name = std::move(name)] {
            if (actions_.layerCommand) {
                actions_.layerCommand(name);
            }
        };
    };
    struct Item {
        const char* title;
        const char* name;
        std::optional<MenuCommand> shortcut;
    };
    std::vector<QAction*> needLayer;
    auto addItems = [&](QMenu* menu, std::initializer_list<Item> items) {
        for (const Item& item : items) {
            if (!item.title) {
                menu->addSeparator();
                continue;
            }
            needLayer.push_back(add(menu, QString::fromUtf8(item.title), command(item.name), item.shortcut));
        }
    };
    addItems(layer, {{"&Properties…", "properties", MenuCommand::layerProperties},
                     {"&Filters…", "filters", MenuCommand::layerFilters},
                     {nullptr, nullptr, {}},
                     {"&Duplicate", "duplicate", MenuCommand::duplicateLayers},
                     {"&Remove", "remove", MenuCommand::removeLayers},
                     {nullptr, nullptr, {}}});
    QAction* group =
        add(layer, QStringLiteral("&Group Selected Layers"), command("group"), MenuCommand::groupLayers);
    QAction* ungroup = add(layer, QStringLiteral("&Ungroup"), command("ungroup"), MenuCommand::ungroup);
    layer->addSeparator();
    QMenu* transform = layer->addMenu(QStringLiteral("&Transform"));
    addItems(transform, {{"Rotate 90° &Clockwise", "rotateClockwise", MenuCommand::rotateClockwise},
                         {"Rotate 90° C&ounter-clockwise", "rotateCounterClockwise",
                          MenuCommand::rotateCounterClockwise},
                         {"Rotate &180°", "rotate180", std::nullopt},
                         {nullptr, nullptr, {}},
                         {"&Fit to Canvas", "fit", MenuCommand::fitToCanvas},
                         {"&Stretch to Canvas", "stretch", MenuCommand::stretchToCanvas},
                         {"C&entre on Canvas", "centre", MenuCommand::centreOnCanvas},
                         {nullptr, nullptr, {}},
                         {"&Reset Transform", "reset", MenuCommand::resetTransform}});
    QMenu* bounds = layer->addMenu(QStringLiteral("&Bounds"));
    addItems(bounds, {{"&Stretch", "bounds:stretch", {}},
                      {"&Fit", "bounds:fit", {}},
                      {"F&ill", "bounds:fill", {}},
                      {"&None (native)", "bounds:none", {}}});
    QMenu* order = layer->addMenu(QStringLiteral("&Order"));
    addItems(order, {{"&Bring to Front", "front", MenuCommand::bringToFront},
                     {"Bring &Forward", "forward", MenuCommand::bringForward},
                     {"Send Bac&kward", "backward", MenuCommand::sendBackward},
                     {"&Send to Back", "back", MenuCommand::sendToBack}});
    layer->addSeparator();
    QAction* visibility = add(layer, QString(), command("toggleVisible"), MenuCommand::toggleVisibility);
    needLayer.push_back(visibility);
    needLayer.push_back(
        add(layer, QStringLiteral("&Lock or Unlock"), command("toggleLock"), MenuCommand::toggleLock));
    layer->addSeparator();
    QMenu* canvas = layer->addMenu(QStringLiteral("&Edit Canvas"));
    auto* canvases = new QActionGroup(canvas);
    QAction* landscape = add(canvas, QStringLiteral("&Landscape 16:9"),
                             [this] { model_.model().setOrientation(CanvasID::landscape); });
    QAction* vertical = add(canvas, QStringLiteral("&Vertical 9:16"),
                            [this] { model_.model().setOrientation(CanvasID::vertical); });
    for (QAction* choice : {landscape, vertical}) {
        choice->setCheckable(true);
        canvases->addAction(choice);
    }

    refreshers_.push_back([=, this] {
        AppModel& m = model_.model();
        bool hasLayer = m.selectedItemID().has_value();
        bool can = static_cast<bool>(actions_.layerCommand);
        for (QAction* item : needLayer) {
            item->setEnabled(can && hasLayer);
        }
        for (QMenu* sub : {transform, bounds, order}) {
            sub->setEnabled(can && hasLayer);
        }
        group->setEnabled(can && actions_.canGroupSelection && actions_.canGroupSelection());
        ungroup->setEnabled(can && hasLayer && actions_.isGroup && actions_.isGroup(*m.selectedItemID()));
        CanvasID edited = m.settings().orientation;
        visibility->setText(QStringLiteral("&Show or Hide on ") + canvasTitle(edited));
        // The check follows the settings: a refused switch leaves it where it was.
        landscape->setChecked(edited == CanvasID::landscape);
        vertical->setChecked(edited == CanvasID::vertical);
    });
}

void StudioMenus::buildScene() {
    QMenu* scene = bar_->addMenu(QStringLiteral("&Scene"));
    menus_[QStringLiteral("Scene")] = scene;
    QAction* studio = add(
        scene, QStringLiteral("&Studio Mode"),
        [this] { model_.model().setStudioMode(!model_.model().settings().studioMode); },
        MenuCommand::studioMode);
    studio->setCheckable(true);
    QAction* toProgram = add(
        scene, QStringLiteral("&Transition to Program"),
        [this] {
            if (actions_.transitionToProgram) {
                actions_.transitionToProgram(std::nullopt);
            }
        },
        MenuCommand::transitionToProgram);
    QMenu* quick = scene->addMenu(QStringLiteral("&Quick Transitions"));
    QMenu* kinds = scene->addMenu(QStringLiteral("T&ransition"));
    auto* kindGroup = new QActionGroup(kinds);
    std::vector<std::pair<TransitionKind, QAction*>> kindItems;
    for (TransitionKind kind : {TransitionKind::cut, TransitionKind::fade, TransitionKind::slide,
                                TransitionKind::swipe, TransitionKind::lumaWipe, TransitionKind::stinger}) {
        QAction* item = add(
            kinds, QString::fromUtf8(displayName(kind).data(), static_cast<int>(displayName(kind).size())),
            [this, kind] {
                SceneCollection copy = model_.model().collection();
                copy.transitions.current.kind = kind;
                model_.model().editCollection(std::move(copy),
                                              {"Change Transition", std::string("transition")});
            });
        item->setCheckable(true);
        kindGroup->addAction(item);
        kindItems.emplace_back(kind, item);
    }
    scene->addSeparator();
    QAction* addScene = add(
        scene, QStringLiteral("&Add Scene"),
        [this] {
            if (actions_.addScene) {
                actions_.addScene();
            }
        },
        MenuCommand::addScene);
    QAction* duplicate = add(scene, QStringLiteral("&Duplicate Scene"), {});
    QAction* remove = add(scene, QStringLiteral("D&elete Scene"), {});
    scene->addSeparator();
    // Ctrl+1…9 live on nine fixed actions that take the titles of the first nine scenes.
    std::vector<QAction*> sceneItems;
    for (int digit = 1; digit <= 9; ++digit) {
        auto command = static_cast<MenuCommand>(static_cast<int>(MenuCommand::scene1) + digit - 1);
        sceneItems.push_back(add(scene, QString(), {}, command));
    }
    scene->addSeparator();
    QMenu* projectors = scene->addMenu(QStringLiteral("&Projectors"));
    QAction* closeAll = add(projectors, QStringLiteral("&Close All Projectors"), [this] {
        if (actions_.closeAllProjectors) {
            actions_.closeAllProjectors();
        }
    });
    // The rows follow the editing scene and the displays connected when the menu opens.
    connect(projectors, &QMenu::aboutToShow, this, [this, projectors, closeAll] {
        for (QAction* action : projectors->actions()) {
            if (action != closeAll) {
                projectors->removeAction(action);
                if (action->menu()) {
                    action->menu()->deleteLater();
                } else {
                    action->deleteLater();
                }
            }
        }
        if (!actions_.projectorItems) {
            return;
        }
        const AppModel& m = model_.model();
        for (const ProjectorMenuRow& row : projectorMenuRows(m.editingScene(), m.settings().orientation)) {
            auto* rowMenu = new QMenu(kit::literalMenuText(row.title), projectors);
            actions_.projectorItems(rowMenu, row.kind);
            projectors->insertMenu(closeAll, rowMenu);
        }
        projectors->insertSeparator(closeAll);
    });

    // The scene identifiers live as long as the menus; the lambdas above read them by reference.
    auto ids = std::make_shared<std::vector<std::optional<Uuid>>>(9);
    for (int digit = 1; digit <= 9; ++digit) {
        QAction* item = sceneItems[static_cast<std::size_t>(digit - 1)];
        connect(item, &QAction::triggered, this, [this, ids, digit] {
            const auto& id = (*ids)[static_cast<std::size_t>(digit - 1)];
            if (actions_.selectScene && id) {
                actions_.selectScene(*id);
            }
        });
    }
    // The scene the Projectors rows act on: in studio mode without a preview scene, the active one.
    auto editing = [this]() -> std::optional<Uuid> {
        const StudioScene* scene = model_.model().editingScene();
        return scene ? std::optional<Uuid>(scene->id) : std::nullopt;
    };
    connect(duplicate, &QAction::triggered, this, [this, editing] {
        if (auto id = editing(); id && actions_.duplicateScene) {
            actions_.duplicateScene(*id);
        }
    });
    connect(remove, &QAction::triggered, this, [this, editing] {
        if (auto id = editing(); id && actions_.deleteScene) {
            actions_.deleteScene(*id);
        }
    });

    refreshers_.push_back([=, this] {
        AppModel& m = model_.model();
        const SceneCollection& c = m.collection();
        bool studioMode = m.settings().studioMode;
        studio->setChecked(studioMode);
        toProgram->setEnabled(studioMode && static_cast<bool>(actions_.transitionToProgram));
        quick->setEnabled(studioMode && static_cast<bool>(actions_.transitionToProgram));
        quick->clear();
        for (const QuickTransitionEntry& entry : quickTransitionEntries(c.transitions)) {
            QAction* item = quick->addAction(kit::literalMenuText(entry.title));
            if (entry.digit > 0) {
                auto command = static_cast<MenuCommand>(static_cast<int>(MenuCommand::quickTransition1) +
                                                        entry.digit - 1);
                item->setShortcut(shortcutFor(command));
                item->setShortcutContext(Qt::ApplicationShortcut);
            }
            TransitionSpec spec = entry.transition;
            connect(item, &QAction::triggered, this, [this, spec] {
                if (actions_.transitionToProgram) {
                    actions_.transitionToProgram(spec);
                }
            });
        }
        for (auto& [kind, item] : kindItems) {
            item->setChecked(c.transitions.current.kind == kind);
        }
        addScene->setEnabled(static_cast<bool>(actions_.addScene));
        duplicate->setEnabled(static_cast<bool>(actions_.duplicateScene));
        remove->setEnabled(static_cast<bool>(actions_.deleteScene) && c.visibleScenes().size() >= 2);
        std::vector<SceneMenuEntry> entries = sceneMenuEntries(c);
        for (std::size_t i = 0; i < sceneItems.size(); ++i) {
            QAction* item = sceneItems[i];
            bool present = i < entries.size();
            item->setVisible(present);
            item->setEnabled(present && static_cast<bool>(actions_.selectScene));
            item->setText(present ? kit::literalMenuText(entries[i].title) : QString());
            (*ids)[i] = present ? std::optional<Uuid>(entries[i].id) : std::nullopt;
        }
        closeAll->setEnabled(static_cast<bool>(actions_.closeAllProjectors));
    });
}

void StudioMenus::buildAudio() {
    QMenu* audio = bar_->addMenu(QStringLiteral("&Audio"));
    menus_[QStringLiteral("Audio")] = audio;
    QAction* properties = add(
        audio, QStringLiteral("&Advanced Audio Properties…"),
        [this] {
            if (actions_.showAudioProperties) {
                actions_.showAudioProperties();
            }
        },
        MenuCommand::audioProperties);
    QAction* filters = add(
        audio, QStringLiteral("Audio &Filters…"),
        [this] {
            if (auto id = model_.model().focusedAudioSourceID(); id && actions_.showAudioFilters) {
                actions_.showAudioFilters(*id);
            }
        },
        MenuCommand::audioFilters);
    audio->addSeparator();
    QMenu* layout = audio->addMenu(QStringLiteral("&Mixer Layout"));
    auto* layouts = new QActionGroup(layout);
    std::vector<std::pair<std::string, QAction*>> layoutItems;
    for (auto [title, value] :
         {std::pair{"&Vertical Faders", "vertical"}, std::pair{"&Horizontal", "horizontal"}}) {
        std::string v = value;
        QAction* item = add(layout, QString::fromUtf8(title), [this, v] {
            model_.model().updateSettings([&](Settings& s) { s.mixerLayout = v; });
        });
        item->setCheckable(true);
        layouts->addAction(item);
        layoutItems.emplace_back(v, item);
    }
    layouts->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    QAction* reset = add(audio, QStringLiteral("&Reset Clip Indicators"), [this] {
        if (actions_.resetClipIndicators) {
            actions_.resetClipIndicators();
        }
    });
    refreshers_.push_back([=, this] {
        AppModel& m = model_.model();
        properties->setEnabled(static_cast<bool>(actions_.showAudioProperties));
        filters->setEnabled(m.focusedAudioSourceID().has_value() &&
                            static_cast<bool>(actions_.showAudioFilters));
        for (auto& [value, item] : layoutItems) {
            item->setChecked(m.settings().mixerLayout == value);
        }
        reset->setEnabled(static_cast<bool>(actions_.resetClipIndicators));
    });
}

void StudioMenus::buildStream() {
    QMenu* stream = bar_->addMenu(QStringLiteral("S&tream"));
    menus_[QStringLiteral("Stream")] = stream;
    // One action for Ctrl+L: while live it stops every destination; otherwise it starts at once,
    // without the button's checklist, and the model's alert says what kept each destination off.
    QAction* live = add(
        stream, QString(),
        [this] {
            AppModel& m = model_.model();
            if (m.isLive()) {
                if (actions_.stopStreaming) {
                    actions_.stopStreaming();
                }
            } else if (actions_.startStreaming) {
                actions_.startStreaming();
            }
        },
        MenuCommand::goLiveOrStopAll);
    QAction* record = add(
        stream, QString(),
        [this] {
            if (model_.model().isRecording()) {
                if (actions_.stopRecording) {
                    actions_.stopRecording();
                }
            } else if (actions_.startRecording) {
                actions_.startRecording();
            }
        },
        MenuCommand::startOrStopRecording);
    QAction* pause = add(
        stream, QString(),
        [this] {
            if (actions_.setRecordingPaused && actions_.recordingPaused) {
                actions_.setRecordingPaused(!actions_.recordingPaused());
            }
        },
        MenuCommand::pauseOrResumeRecording);
    QAction* recordWhenLive = add(stream, QStringLiteral("Record &When Going Live"), [this] {
        model_.model().updateSettings([](Settings& s) { s.recordingEnabled = !s.recordingEnabled; });
    });
    recordWhenLive->setCheckable(true);
    stream->addSeparator();
    QAction* replay = add(stream, QString(), [this] {
        if (model_.model().isReplayActive()) {
            if (actions_.stopReplayBuffer) {
                actions_.stopReplayBuffer();
            }
        } else if (actions_.startReplayBuffer) {
            actions_.startReplayBuffer();
        }
    });
    QAction* saveReplay = add(
        stream, QStringLiteral("&Save Replay"),
        [this] {
            if (actions_.saveReplay) {
                actions_.saveReplay();
            }
        },
        MenuCommand::saveReplay);
    QAction* remux = add(stream, QStringLiteral("Remu&x Recording to MP4…"), [this] {
        if (actions_.remuxRecording) {
            actions_.remuxRecording();
        }
    });
    stream->addSeparator();
    QAction* speed = add(stream, QStringLiteral("Run &Upload Test"), [this] {
        if (actions_.runSpeedTest) {
            actions_.runSpeedTest();
        }
    });
    add(
        stream, QStringLiteral("Show &Chat"), [this] { windows_.open(QStringLiteral("chat")); },
        MenuCommand::showChat);

    refreshers_.push_back([=, this] {
        AppModel& m = model_.model();
        bool isLive = m.isLive();
        live->setText(isLive ? QStringLiteral("Stop &All Destinations") : QStringLiteral("&Go Live"));
        bool canGo = static_cast<bool>(actions_.startStreaming);
        live->setEnabled(isLive ? static_cast<bool>(actions_.stopStreaming)
                                : canGo && m.updateStatus().kind == UpdateStatus::Kind::ok);
        bool recording = m.isRecording();
        record->setText(recording ? QStringLiteral("Stop &Recording") : QStringLiteral("Start &Recording"));
        record->setEnabled(recording ? static_cast<bool>(actions_.stopRecording)
                                     : static_cast<bool>(actions_.startRecording));
        bool paused = actions_.recordingPaused && actions_.recordingPaused();
        pause->setText(paused ? QStringLiteral("Resu&me Recording") : QStringLiteral("&Pause Recording"));
        pause->setEnabled(recording && static_cast<bool>(actions_.setRecordingPaused));
        recordWhenLive->setChecked(m.settings().recordingEnabled);
        recordWhenLive->setEnabled(!isLive);
        bool replayActive = m.isReplayActive();
        replay->setText(replayActive ? QStringLiteral("Stop Replay &Buffer")
                                     : QStringLiteral("Start Replay &Buffer"));
        replay->setEnabled(replayActive ? static_cast<bool>(actions_.stopReplayBuffer)
                                        : static_cast<bool>(actions_.startReplayBuffer));
        saveReplay->setEnabled(replayActive && static_cast<bool>(actions_.saveReplay));
        remux->setEnabled(static_cast<bool>(actions_.remuxRecording));
        speed->setEnabled(static_cast<bool>(actions_.runSpeedTest) &&
                          !(actions_.speedTestRunning && actions_.speedTestRunning()));
    });
}

void StudioMenus::buildDocuments(DocumentKind kind) {
    QString title = kindNoun(kind);
    QMenu* menu = bar_->addMenu(barTitle(kind));
    menus_[title] = menu;
    refreshers_.push_back([this, kind] { refreshDocuments(kind); });
}

void StudioMenus::handleDocumentStatus(const std::optional<DocumentStatus>& status) {
    if (!status) {
        return;
    }
    if (status->isError) {
        model_.model().setAlertMessage(status->text);
    } else if (status->reveal && reveal) {
        reveal(QString::fromStdString(status->reveal->string()));
    }
}

void StudioMenus::refreshDocuments(DocumentKind kind) {
    QMenu* menu = menus_.at(kindNoun(kind));
    menu->clear();
    AppModel& m = model_.model();
    const auto& entries =
        kind == DocumentKind::collections ? m.collections().entries() : m.profiles().entries();
    const auto& activeID =
        kind == DocumentKind::collections ? m.collections().activeID() : m.profiles().activeID();
    DocumentMenuState state = documentMenuState(kind, entries, activeID, m.isLive());
    for (const DocumentMenuEntry& entry : state.entries) {
        QAction* item = menu->addAction(kit::literalMenuText(entry.title));
        item->setCheckable(true);
        item->setChecked(entry.checked);
        item->setEnabled(entry.enabled && (entry.checked || static_cast<bool>(actions_.switchDocument)));
        Uuid id = entry.id;
        bool checked = entry.checked;
        connect(item, &QAction::triggered, this, [this, kind, id, checked] {
            if (!checked && actions_.switchDocument) {
                actions_.switchDocument(kind, id);
            }
            refresh();
        });
    }
    if (state.showLiveLine) {
        menu->addAction(QStringLiteral("&Stop streaming to switch profiles"))->setEnabled(false);
    }
    menu->addSeparator();
    QString noun = kindNoun(kind);
    const LibraryEntry* active = nullptr;
    for (const LibraryEntry& entry : entries) {
        if (activeID && entry.id == *activeID) {
            active = &entry;
        }
    }
    std::optional<LibraryEntry> activeCopy = active ? std::optional(*active) : std::nullopt;
    std::vector<LibraryEntry> all = entries;

    QAction* create = menu->addAction(QStringLiteral("&New…"));
    create->setEnabled(state.newEnabled && static_cast<bool>(actions_.newDocument));
    connect(create, &QAction::triggered, this, [this, kind, noun, all] {
        auto name = askName(QStringLiteral("New ") + noun,
                            QStringLiteral("It becomes the active ") + noun.toLower() + QStringLiteral("."),
                            QStringLiteral("Create"), QString::fromStdString(proposedNewName(all)));
        if (name && actions_.newDocument) {
            actions_.newDocument(kind, *name);
        }
    });
    QAction* duplicate = menu->addAction(QStringLiteral("&Duplicate…"));
    duplicate->setEnabled(state.duplicateEnabled && static_cast<bool>(actions_.duplicateDocument));
    connect(duplicate, &QAction::triggered, this, [this, kind, activeCopy, all] {
        if (!activeCopy) {
            return;
        }
        std::vector<std::string> names;
        for (const LibraryEntry& e : all) {
            names.push_back(e.name);
        }
        QString current = QString::fromStdString(activeCopy->name);
        auto name =
            askName(QStringLiteral("Duplicate “%1”").arg(current), QString(), QStringLiteral("Duplicate"),
                    QString::fromStdString(LibraryNaming::unique(activeCopy->name, names, "Untitled")));
        if (name && actions_.duplicateDocument) {
            actions_.duplicateDocument(kind, activeCopy->id, *name);
        }
    });
    QAction* rename = menu->addAction(QStringLiteral("&Rename…"));
    rename->setEnabled(state.renameEnabled && static_cast<bool>(actions_.renameDocument));
    connect(rename, &QAction::triggered, this, [this, kind, activeCopy] {
        if (!activeCopy) {
            return;
        }
        QString current = QString::fromStdString(activeCopy->name);
        auto name =
            askName(QStringLiteral("Rename “%1”").arg(current), QString(), QStringLiteral("Rename"), current);
        if (name && *name != activeCopy->name && actions_.renameDocument) {
            actions_.renameDocument(kind, activeCopy->id, *name);
        }
    });
    QAction* manage = menu->addAction(QStringLiteral("&Manage…"));
    manage->setEnabled(static_cast<bool>(actions_.manageDocuments));
    connect(manage, &QAction::triggered, this, [this, kind] {
        if (actions_.manageDocuments) {
            actions_.manageDocuments(kind);
        }
    });
    menu->addSeparator();
    QAction* import = menu->addAction(QStringLiteral("&Import…"));
    import->setEnabled(static_cast<bool>(actions_.importDocument));
    connect(import, &QAction::triggered, this, [this, kind] {
        if (actions_.importDocument) {
            handleDocumentStatus(actions_.importDocument(kind));
        }
    });
    QAction* exportItem = menu->addAction(QStringLiteral("&Export…"));
    exportItem->setEnabled(state.exportEnabled && static_cast<bool>(actions_.exportDocument));
    connect(exportItem, &QAction::triggered, this, [this, kind, activeCopy] {
        if (activeCopy && actions_.exportDocument) {
            handleDocumentStatus(actions_.exportDocument(kind, activeCopy->id));
        }
    });
}

void StudioMenus::refresh() {
    for (const auto& refresher : refreshers_) {
        refresher();
    }
    // Titles retold while a menu is open keep a letter too.
    for (QAction* action : allActions(bar_))
        if (QMenu* menu = action->menu()) kit::giveMnemonics(*menu);
}

std::vector<QAction*> StudioMenus::allActions(QMenuBar* bar) {
    std::vector<QAction*> found;
    std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& actions) {
        for (QAction* action : actions) {
            found.push_back(action);
            if (QMenu* sub = action->menu()) {
                walk(sub->actions());
            }
        }
    };
    walk(bar->actions());
    return found;
}

} // namespace divezuz::shell
