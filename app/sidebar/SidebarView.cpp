#include "app/sidebar/SidebarView.h"

#include "app/kit/Icons.h"
#include "app/kit/MenuPlacement.h"
#include "app/kit/SmallViews.h"
#include "app/kit/Theme.h"
#include "app/live/QtText.h"
#include "app/model/AppModel.h"
#include "app/model/LaunchOptions.h"
#include "app/model/SourceProblems.h"
#include "app/qt/QtAppModel.h"
#include "app/sidebar/LayerTreeModel.h"
#include "app/sidebar/SceneListModel.h"
#include "app/sidebar/SceneRowDelegate.h"
#include "app/sidebar/SidebarButton.h"
#include "app/sidebar/SidebarFilePanel.h"
#include "app/sidebar/SidebarMenus.h"
#include "app/sidebar/SourceRowDelegate.h"
#include "app/sidebar/TextSheet.h"

#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "VavirAzozuzOda/sources/ScreenFilterRegistry.h"
#include "VavirAzozuzOda/sources/ScreenTargetRecall.h"
#include "platform/x11/X11ShareableContent.h"

#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QTreeView>

#include <filesystem>
#include <utility>

namespace divezuz::sidebar {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

constexpr ChangeSet rowChanges = ChangeSet(ModelChange::collection) | ModelChange::settings |
                                 ModelChange::selection | ModelChange::session | ModelChange::stats;

QTreeView* makeList(QWidget* parent, const QString& name) {
    auto* list = new QTreeView(parent);
    list->setObjectName(name);
    list->setHeaderHidden(true);
    list->setFrameShape(QFrame::NoFrame);
    list->setAttribute(Qt::WA_MacShowFocusRect, false);
    list->setUniformRowHeights(false);
    list->setMouseTracking(true);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setDragEnabled(true);
    list->setAcceptDrops(true);
    list->setDropIndicatorShown(true);
    list->setDragDropMode(QAbstractItemView::InternalMove);
    list->setDefaultDropAction(Qt::MoveAction);
    list->setDragDropOverwriteMode(false);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The panel colour behind the sidebar shows through, and rows paint their own selection (also
    // where the tree draws a group's arrow).
    QPalette palette = list->palette();
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::AlternateBase, QPalette::Highlight}) {
        palette.setColor(role, Qt::transparent);
    }
    list->setPalette(palette);
    list->viewport()->setAutoFillBackground(false);
    return list;
}

bool isDirectory(const std::filesystem::path& path) {
    std::error_code error;
    // A failure to tell counts as a file.
    return std::filesystem::is_directory(path, error);
}

} // namespace

SidebarView::SidebarView(qt::QtAppModel& model, SidebarHooks hooks, Part only, QWidget* parent)
    : QWidget(parent), model_(model), hooks_(std::move(hooks)), only_(only),
      newText_(live::qs(textStartingWords)) {
    setObjectName(QStringLiteral("sidebar"));
    if (!hooks_.permissions) hooks_.permissions = PermissionProvider::system();
    if (!hooks_.chooseFile) hooks_.chooseFile = &SidebarFilePanel::chooseFile;
    if (!hooks_.chooseSlideshow) hooks_.chooseSlideshow = &SidebarFilePanel::chooseSlideshow;
    if (!hooks_.devices) {
        hooks_.devices = [](SourceKind kind) {
            return kind == SourceKind::camera ? CaptureDevices::cameras() : CaptureDevices::microphones();
        };
    }

    auto* column = new QVBoxLayout(this);
    int s = static_cast<int>(Theme::space().s + 0.5);
    column->setContentsMargins(s, s, s, s);
    column->setSpacing(4);
    if (only_ != Part::sources) buildScenes(column);
    if (only_ != Part::scenes) buildSources(column);

    // One screen at start for a test or screenshot route, shown by the half that holds the sources.
    if (only_ != Part::scenes) {
        switch (routeEffect(model_.model().launch().route).sheet.value_or(LaunchSheet::onboarding)) {
        case LaunchSheet::browserSource:
            browserSheet_ = true;
            break;
        case LaunchSheet::cameraPicker:
            devicePicker_ = DevicePicker{SourceKind::camera, {}};
            break;
        case LaunchSheet::appAudioPicker:
            appAudioPicker_ = true;
            break;
        case LaunchSheet::zaduda:
            zadudaPicker_ = true;
            phoneDemo_ = PhoneDemo::twoPhones;
            break;
        case LaunchSheet::zadudaEmpty:
            zadudaPicker_ = true;
            phoneDemo_ = PhoneDemo::empty;
            break;
        case LaunchSheet::onboarding:
            break;
        }
    }

    rowTick_.setInterval(1000);
    connect(&rowTick_, &QTimer::timeout, this, [this] { refreshLayers(); });
    connect(&model_, &qt::QtAppModel::changed, this, [this](unsigned bits) {
        if ((bits & rowChanges.bits) == 0) return;
        refreshScenes();
        refreshLayers();
    });
    refreshScenes();
    refreshLayers();
}

SidebarView::~SidebarView() {
    for (auto& [name, dialog] : sheets_) {
        if (dialog) dialog->disconnect(this);
    }
}

void SidebarView::buildScenes(QLayout* column) {
    column->addWidget(new kit::SectionHeader(live::qs(scenesTitle), this));
    SceneListModel::Actions actions;
    actions.move = [this](const std::set<std::size_t>& offsets, std::size_t destination) {
        model_.model().moveScenes(offsets, destination);
    };
    actions.rename = [this](const Uuid& scene, const std::string& name) {
        model_.model().renameScene(scene, name);
    };
    sceneRows_ = new SceneListModel(std::move(actions), this);
    scenesView_ = makeList(this, QStringLiteral("sceneList"));
    scenesView_->setModel(sceneRows_);
    scenesView_->setRootIsDecorated(false);
    scenesView_->setItemDelegate(new SceneRowDelegate(*sceneRows_, scenesView_));
    scenesView_->setSelectionMode(QAbstractItemView::SingleSelection);
    scenesView_->installEventFilter(this);
    connect(scenesView_, &QTreeView::clicked, this, &SidebarView::sceneClicked);
    connect(scenesView_, &QTreeView::doubleClicked, this, &SidebarView::sceneDoubleClicked);
    connect(scenesView_->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this] { renaming_.reset(); });
    connect(scenesView_, &QTreeView::customContextMenuRequested, this, [this](const QPoint& at) {
        const SceneRow* row = sceneRows_->row(scenesView_->indexAt(at));
        if (!row) return;
        QMenu* menu = makeSceneMenu(row->id, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(scenesView_->viewport()->mapToGlobal(at));
    });
    static_cast<QBoxLayout*>(column)->addWidget(scenesView_, only_ == Part::scenes ? 1 : 2);

    addScene_ = new SidebarButton(QStringLiteral("plus"), live::qs(addSceneTitle), this);
    addScene_->setObjectName(QStringLiteral("addScene"));
    addScene_->setToolTip(live::qs(addSceneTooltip));
    connect(addScene_, &SidebarButton::clicked, this, [this] { model_.model().addScene(); });
    static_cast<QBoxLayout*>(column)->addWidget(addScene_, 0, Qt::AlignLeft);
}

void SidebarView::buildSources(QLayout* column) {
    if (only_ == Part::all) static_cast<QBoxLayout*>(column)->addSpacing(static_cast<int>(Theme::space().m));
    sourcesHeader_ = new kit::SectionHeader(QString(), this);
    sourcesHeader_->setObjectName(QStringLiteral("sourcesHeader"));
    column->addWidget(sourcesHeader_);
    LayerTreeModel::Actions actions;
    actions.move = [this](const std::set<std::size_t>& offsets, std::size_t destination) {
        AppModel& m = model_.model();
        if (const StudioScene* editing = m.editingScene()) m.moveItems(offsets, destination, editing->id);
    };
    actions.rename = [this](const Uuid& source, const std::string& name) {
        model_.model().renameSource(source, name);
    };
    layerRows_ = new LayerTreeModel(std::move(actions), this);
    sourcesView_ = makeList(this, QStringLiteral("layerList"));
    sourcesView_->setModel(layerRows_);
    sourcesView_->setRootIsDecorated(true);
    sourcesView_->setIndentation(14);
    sourcesView_->setItemDelegate(new SourceRowDelegate(*layerRows_, sourcesView_));
    sourcesView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    sourcesView_->installEventFilter(this);
    sourcesView_->viewport()->installEventFilter(this);
    connect(sourcesView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { writeSelection(); });
    connect(sourcesView_->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this] { renamingSource_.reset(); });
    connect(sourcesView_, &QTreeView::customContextMenuRequested, this, [this](const QPoint& at) {
        const SourceRowLook* look = layerRows_->look(sourcesView_->indexAt(at));
        if (!look) return;
        QMenu* menu = makeLayerMenu(look->item, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(sourcesView_->viewport()->mapToGlobal(at));
    });
    // Rows added or moved by the model keep the selection the model holds.
    connect(layerRows_, &QAbstractItemModel::rowsInserted, this, [this] { syncSelectionFromModel(); });
    static_cast<QBoxLayout*>(column)->addWidget(sourcesView_, 3);

    addSource_ = new SidebarButton(QStringLiteral("plus"), live::qs(addSourceTitle), this);
    addSource_->setObjectName(QStringLiteral("addSource"));
    connect(addSource_, &SidebarButton::clicked, this, [this] {
        QMenu* menu = makeAddSourceMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // Placed by us: Qt would move a menu too tall for the room below the button up over it.
        QScreen* screen = addSource_->screen() ? addSource_->screen() : QGuiApplication::primaryScreen();
        const QRect button(addSource_->mapToGlobal(QPoint(0, 0)), addSource_->size());
        menu->popup(kit::menuBesideButton(button, menu->sizeHint(), screen->availableGeometry()));
    });
    static_cast<QBoxLayout*>(column)->addWidget(addSource_, 0, Qt::AlignLeft);
    static_cast<QBoxLayout*>(column)->addStretch(1);
    connect(sourcesView_, &QTreeView::expanded, this, &SidebarView::fitLayerList);
    connect(sourcesView_, &QTreeView::collapsed, this, &SidebarView::fitLayerList);
}

// MARK: rows

void SidebarView::refreshScenes() {
    if (!sceneRows_) return;
    const AppModel& m = model_.model();
    sceneRows_->setRows(
        sidebar::sceneRows(m.collection(), m.settings().studioMode, m.isLive() || m.debugFakeLive()));
    if (only_ == Part::all) {
        // "Add Scene" follows the last scene; the layers get the rest of the height.
        int rows = sceneRows_->rowCount();
        int row = rows > 0 ? scenesView_->itemDelegate()->sizeHint({}, sceneRows_->index(0)).height() : 0;
        scenesView_->setMaximumHeight(std::max(rows * row + 4, 32));
    }
}

void SidebarView::refreshLayers() {
    if (!layerRows_) return;
    AppModel& m = model_.model();
    const SceneCollection& collection = m.collection();
    CanvasID orientation = m.settings().orientation;
    sourcesHeader_->setText(live::qs(sourcesHeader(m.editingScene(), orientation)));
    std::optional<CaptureAuthorization> camera;
    bool phoneRows = false;
    auto look = [&](const SceneItem& item, bool isGroup) {
        RowFacts facts;
        facts.item = &item;
        facts.source = collection.source(item.sourceID);
        facts.orientation = orientation;
        facts.isGroup = isGroup;
        if (facts.source) {
            const auto live = m.engine().videoSource(item.sourceID);
            facts.hasLiveVideo = showsLiveVideo(live);
            facts.sharingEnded = !facts.hasLiveVideo && sharingEnded(live);
            facts.problem = sourceProblem(*facts.source, live.get());
            if (facts.source->kind == SourceKind::camera && !facts.hasLiveVideo) {
                if (!camera) camera = hooks_.permissions->camera();
                facts.camera = *camera;
            }
            if (facts.source->kind == SourceKind::zaduda) {
                phoneRows = true;
                if (hooks_.phoneStatus) {
                    if (auto status = hooks_.phoneStatus(item.sourceID)) {
                        facts.phoneStatus = status->text;
                        facts.phoneStatusWarn = status->warn;
                    }
                }
            }
        }
        return sourceRowLook(facts);
    };
    std::vector<LayerEntry> rows;
    for (const ListedLayer& layer : listedLayers(
             m.editingScene(), [&m](const Uuid& id) { return m.isGroup(id); },
             [&m](const Uuid& id) { return m.groupChildItems(id); })) {
        LayerEntry entry;
        entry.look = look(layer.item, layer.isGroup);
        for (const SceneItem& child : layer.children)
            entry.children.push_back(look(child, false));
        rows.push_back(std::move(entry));
    }
    // Neither the phone's status line nor a source's problem (a page ended for its memory, a file found
    // damaged once it was read) has a change of its own to wait for: rows are read again every second.
    const bool tick = (phoneRows && hooks_.phoneStatus) || !rows.empty();
    if (tick && !rowTick_.isActive())
        rowTick_.start();
    else if (!tick)
        rowTick_.stop();
    syncingSelection_ = true;
    layerRows_->setRows(rows);
    syncingSelection_ = false;
    syncSelectionFromModel();
    fitLayerList();
}

void SidebarView::fitLayerList() {
    // "Add Source" follows the last row; a long list scrolls in the height there is.
    int height = 0;
    for (QModelIndex index = layerRows_->index(0, 0); index.isValid();
         index = sourcesView_->indexBelow(index)) {
        height += sourcesView_->itemDelegate()->sizeHint({}, index).height();
    }
    sourcesView_->setMaximumHeight(std::max(height + 4, 32));
}

void SidebarView::syncSelectionFromModel() {
    if (!sourcesView_ || syncingSelection_) return;
    const std::set<Uuid>& selected = model_.model().selection();
    QItemSelection wanted;
    for (const QModelIndex& index : layerRows_->allIndexes()) {
        const SourceRowLook* look = layerRows_->look(index);
        if (look && selected.contains(look->item)) wanted.select(index, index);
    }
    QItemSelectionModel* selection = sourcesView_->selectionModel();
    QSet<QModelIndex> now;
    for (const QModelIndex& index : selection->selectedIndexes())
        now.insert(index);
    QSet<QModelIndex> target;
    for (const QModelIndex& index : wanted.indexes())
        target.insert(index);
    if (now == target) return;
    syncingSelection_ = true;
    // Only the selection: moving the current row would scroll the list.
    selection->select(wanted, QItemSelectionModel::ClearAndSelect);
    syncingSelection_ = false;
}

void SidebarView::writeSelection() {
    if (syncingSelection_) return;
    std::set<Uuid> next;
    for (const QModelIndex& index : sourcesView_->selectionModel()->selectedIndexes()) {
        if (const SourceRowLook* look = layerRows_->look(index)) next.insert(look->item);
    }
    AppModel& m = model_.model();
    std::optional<Uuid> primary = primaryAfter(m.selectedItemID(), next);
    syncingSelection_ = true;
    m.setSelection(next);
    m.setSelectedItemID(primary);
    syncingSelection_ = false;
}

void SidebarView::sceneClicked(const QModelIndex& index) {
    if (const SceneRow* row = sceneRows_->row(index)) model_.model().selectScene(row->id, true);
}

void SidebarView::sceneDoubleClicked(const QModelIndex& index) {
    const SceneRow* row = sceneRows_->row(index);
    if (!row) return;
    AppModel& m = model_.model();
    if (m.settings().studioMode) {
        Uuid id = row->id;
        m.selectScene(id, true);
        m.transitionToProgram(std::nullopt);
    } else {
        startRenamingScene(row->id);
    }
}

void SidebarView::startRenamingScene(const Uuid& scene) {
    QModelIndex index = sceneRows_ ? sceneRows_->indexOf(scene) : QModelIndex();
    if (!index.isValid()) return;
    if (renaming_) scenesView_->closePersistentEditor(sceneRows_->indexOf(*renaming_));
    renaming_ = scene;
    scenesView_->scrollTo(index);
    scenesView_->setCurrentIndex(index);
    scenesView_->edit(index);
}

void SidebarView::startRenamingSource(const Uuid& item) {
    QModelIndex index = layerRows_ ? layerRows_->indexOf(item) : QModelIndex();
    const SourceRowLook* look = layerRows_ ? layerRows_->look(index) : nullptr;
    if (!look || look->absent) return;
    renamingSource_ = item;
    sourcesView_->scrollTo(index);
    sourcesView_->edit(index);
}

void SidebarView::toggleEye(const QModelIndex& index) {
    if (const SourceRowLook* look = layerRows_->look(index)) {
        AppModel& m = model_.model();
        m.toggleItemVisible(look->item, m.settings().orientation);
    }
}

void SidebarView::selectOnly(const Uuid& item) {
    AppModel& m = model_.model();
    m.setSelection({item});
    m.setSelectedItemID(item);
}

QModelIndex SidebarView::keyboardRow(QTreeView* view) const {
    const QModelIndex current = view->currentIndex();
    if (current.isValid() && view->selectionModel()->isSelected(current)) return current;
    const QModelIndexList selected = view->selectionModel()->selectedIndexes();
    if (!selected.isEmpty()) return selected.front();
    if (view == scenesView_) {
        if (const StudioScene* editing = model_.model().editingScene())
            return sceneRows_->indexOf(editing->id);
    }
    return current;
}

bool SidebarView::listKey(QTreeView* view, QEvent* event) {
    if (event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        // The menu of the row the keyboard is on, beside that row, as a right click there would open it.
        if (const QModelIndex row = keyboardRow(view); row.isValid()) {
            view->scrollTo(row);
            emit view->customContextMenuRequested(view->visualRect(row).center());
        }
        return true;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F2 || key->modifiers() != Qt::NoModifier) return false;
    const QModelIndex row = keyboardRow(view);
    if (view == scenesView_) {
        if (const SceneRow* scene = sceneRows_->row(row)) startRenamingScene(scene->id);
    } else if (const SourceRowLook* look = layerRows_->look(row)) {
        startRenamingSource(look->item);
    }
    return true;
}

bool SidebarView::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == scenesView_ || watched == sourcesView_) &&
        listKey(static_cast<QTreeView*>(watched), event))
        return true;
    if (sourcesView_ && watched == sourcesView_->viewport()) {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
            event->type() == QEvent::MouseButtonDblClick) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            QPoint at = mouse->position().toPoint();
            QModelIndex index = sourcesView_->indexAt(at);
            if (index.isValid() && mouse->button() == Qt::LeftButton &&
                SourceRowDelegate::eyeRect(sourcesView_->visualRect(index)).contains(at)) {
                // The eye takes its own clicks: the row's selection stays as it is.
                if (event->type() == QEvent::MouseButtonRelease) toggleEye(index);
                return true;
            }
        }
    } else if (watched == sourcesView_ &&
               (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto* key = static_cast<QKeyEvent*>(event);
        bool remove = (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) &&
                      key->modifiers() == Qt::NoModifier;
        if (remove) {
            // Ahead of any window shortcut on the same key: the list with focus owns it.
            event->accept();
            if (event->type() == QEvent::KeyPress) model_.model().removeSelection();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QMenu* SidebarView::makeSceneMenu(const Uuid& scene, QWidget* parent) {
    return SidebarMenus::scene(*this, scene, parent);
}

QMenu* SidebarView::makeLayerMenu(const Uuid& item, QWidget* parent) {
    return SidebarMenus::layer(*this, item, parent);
}

QMenu* SidebarView::makeAddSourceMenu(QWidget* parent) {
    return SidebarMenus::addSource(*this, parent);
}

// MARK: flows

void SidebarView::run(AddSourceAction what) {
    switch (what) {
    case AddSourceAction::camera:
        addCamera();
        break;
    case AddSourceAction::screen:
        presentScreenPicker();
        break;
    case AddSourceAction::microphone:
        addMicrophone();
        break;
    case AddSourceAction::desktopAudio:
        addDesktopAudio();
        break;
    case AddSourceAction::appAudio:
        setAppAudioPickerShown(true);
        break;
    case AddSourceAction::zaduda:
        setZadudaPickerShown(true);
        break;
    case AddSourceAction::image:
        addFile(SourceKind::image);
        break;
    case AddSourceAction::slideshow:
        addSlideshow();
        break;
    case AddSourceAction::mediaFile:
        addFile(SourceKind::mediaFile);
        break;
    case AddSourceAction::text:
        setTextSheetShown(true);
        break;
    case AddSourceAction::browser:
        setBrowserSheetShown(true);
        break;
    case AddSourceAction::colour:
        addColour();
        break;
    case AddSourceAction::testSignal:
        addTestSignal();
        break;
    case AddSourceAction::testTone:
        addTestTone();
        break;
    case AddSourceAction::groupSelection:
        model_.model().groupSelection();
        break;
    case AddSourceAction::scene:
        break;
    }
}

void SidebarView::add(NewSource source) {
    model_.model().addSource(std::move(source.descriptor), source.landscape, source.vertical);
}

bool SidebarView::cameraAllowed(SourceKind kind) {
    PermissionProvider& permissions = *hooks_.permissions;
    bool camera = kind == SourceKind::camera;
    CaptureAuthorization now = camera ? permissions.camera() : permissions.microphone();
    if (now == CaptureAuthorization::notDetermined) {
        camera ? permissions.requestCamera() : permissions.requestMicrophone();
        now = camera ? permissions.camera() : permissions.microphone();
    }
    if (now != CaptureAuthorization::authorized) {
        model_.model().setAlertMessage(std::string(camera ? cameraRefused : microphoneRefused));
        return false;
    }
    return true;
}

void SidebarView::addCamera() {
    if (cameraAllowed(SourceKind::camera))
        setDevicePicker(DevicePicker{SourceKind::camera, hooks_.devices(SourceKind::camera)});
}

void SidebarView::addMicrophone() {
    if (cameraAllowed(SourceKind::microphone)) {
        setDevicePicker(DevicePicker{SourceKind::microphone, hooks_.devices(SourceKind::microphone)});
    }
}

void SidebarView::presentScreenPicker() {
    setScreenPickerShown(true);
}

void SidebarView::addDesktopAudio() {
    PermissionProvider& permissions = *hooks_.permissions;
    if (!permissions.soundCapture()) permissions.requestSoundCapture();
    // Added either way: it starts to sound once access is given.
    add(desktopAudioSource());
    if (!permissions.soundCapture()) model_.model().setAlertMessage(std::string(desktopAudioRefused));
}

void SidebarView::addAppAudio(const std::optional<App>& app) {
    setAppAudioPickerShown(false);
    if (!app) return;
    PermissionProvider& permissions = *hooks_.permissions;
    if (!permissions.soundCapture()) permissions.requestSoundCapture();
    add(appAudioSource(app->bundleID, app->name));
    if (!permissions.soundCapture()) model_.model().setAlertMessage(std::string(appAudioRefused));
}

void SidebarView::addDevice(SourceKind kind, const std::optional<CaptureDeviceInfo>& device) {
    setDevicePicker(std::nullopt);
    if (device) add(deviceSource(kind, *device));
}

void SidebarView::findPhone() {
    setDevicePicker(std::nullopt);
    // The closing sheet goes first.
    QTimer::singleShot(350, this, [this] { setZadudaPickerShown(true); });
}

void SidebarView::addScreenSource(const ScreenCaptureTarget& target, SourceKind kind) {
    NewSource source = screenSource(kind);
    // Kept in the document so that the next start finds the same monitor or window again.
    if (!target.portal)
        if (auto content = X11ShareableContent::read()) rememberTarget(source.descriptor, target, *content);
    // The capture factory looks the target up when the engine makes the source: stored first.
    ScreenFilterRegistry::shared().store(target, source.descriptor.id);
    add(std::move(source));
}

void SidebarView::addFile(SourceKind kind) {
    if (std::optional<std::filesystem::path> file = hooks_.chooseFile(this, kind))
        add(fileSource(*file, kind));
}

void SidebarView::addSlideshow() {
    if (auto source = slideshowSource(hooks_.chooseSlideshow(this), &isDirectory)) add(std::move(*source));
}

void SidebarView::addColour() {
    add(colourSource());
}

void SidebarView::addTestSignal() {
    add(testSignalSource());
}

void SidebarView::addTestTone() {
    add(testToneSource());
}

void SidebarView::addText() {
    setTextSheetShown(false);
    add(textSource(newText_.toStdString()));
}

// MARK: sheets

void SidebarView::setTextSheetShown(bool shown) {
    textSheet_ = shown;
    presentSheets();
}

void SidebarView::setBrowserSheetShown(bool shown) {
    browserSheet_ = shown;
    presentSheets();
}

void SidebarView::setZadudaPickerShown(bool shown) {
    zadudaPicker_ = shown;
    presentSheets();
}

void SidebarView::setAppAudioPickerShown(bool shown) {
    appAudioPicker_ = shown;
    presentSheets();
}

void SidebarView::setScreenPickerShown(bool shown) {
    screenPicker_ = shown;
    presentSheets();
}

void SidebarView::setDevicePicker(std::optional<DevicePicker> picker) {
    devicePicker_ = std::move(picker);
    presentSheets();
}

TextSheet* SidebarView::textSheet() const {
    return qobject_cast<TextSheet*>(openSheet("text"));
}

QDialog* SidebarView::openSheet(const std::string& name) const {
    auto it = sheets_.find(name);
    return it == sheets_.end() ? nullptr : it->second.data();
}

void SidebarView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!appeared_) {
        appeared_ = true;
        presentSheets();
    }
}

void SidebarView::presentSheets() {
    if (!appeared_) return;
    showTextSheet();
    presentSheet("devicePicker", devicePicker_.has_value(), hooks_.devicePicker,
                 [this] { devicePicker_.reset(); });
    presentSheet("appAudioPicker", appAudioPicker_, hooks_.appAudioPicker,
                 [this] { appAudioPicker_ = false; });
    presentSheet("browserSheet", browserSheet_, hooks_.browserSheet, [this] { browserSheet_ = false; });
    presentSheet(
        "zadudaPicker", zadudaPicker_, hooks_.zadudaPicker, [this] { zadudaPicker_ = false; },
        TelemetryScreen::zadudaPicker);
    presentSheet("screenPicker", screenPicker_, hooks_.screenPicker, [this] { screenPicker_ = false; });
}

void SidebarView::presentSheet(const std::string& name, bool wanted, const SidebarSheet& make,
                               const std::function<void()>& dismissed,
                               std::optional<TelemetryScreen> screen) {
    QPointer<QDialog>& open = sheets_[name];
    if (!wanted) {
        if (QPointer<QDialog> dialog = std::exchange(open, nullptr)) {
            // The state let go: close without writing back. Closing may already have destroyed the
            // sheet (its owner lets go when it finishes), so it is looked at again before the deferred
            // delete.
            dialog->disconnect(this);
            dialog->close();
            if (dialog) dialog->deleteLater();
        }
        return;
    }
    if (open || !make) return;
    QDialog* dialog = make(*this, this);
    if (!dialog) return;
    open = dialog;
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [this, name, dialog, dismissed] {
        QPointer<QDialog>& current = sheets_[name];
        if (current != dialog) return;
        current = nullptr;
        dismissed();
    });
    dialog->open();
    if (screen) model_.model().screenViewed(*screen);
}

void SidebarView::showTextSheet() {
    SidebarSheet make = [](SidebarView& sidebar, QWidget* parent) -> QDialog* {
        auto* sheet = new TextSheet(
            sidebar.newText_, [&sidebar](const QString& text) { sidebar.newText_ = text; }, parent);
        QObject::connect(sheet, &QDialog::accepted, &sidebar, [&sidebar] { sidebar.addText(); });
        return sheet;
    };
    presentSheet("text", textSheet_, make, [this] { textSheet_ = false; });
}

QString SidebarView::sourcesHeaderText() const {
    return sourcesHeader_ ? sourcesHeader_->text() : QString();
}

void SidebarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::color(ThemeColor::panel));
}

} // namespace divezuz::sidebar
