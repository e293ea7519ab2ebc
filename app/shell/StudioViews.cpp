/*
 * Connects the main window's slots and sheets to the widgets of the studio's other parts, so the
 * window code can ask for a view without naming its class. Slots get a factory that builds a
 * widget from the context and the slot's arguments. Sheets get a key function that says whether
 * the sheet is wanted, a maker, a closer and a telemetry screen. Menus, the editor and the sidebar
 * open sheets indirectly: a hook sets a property on the model or the view, the key function reads
 * that property, and the closer resets it. Hooks are built afresh from the context for each widget
 * that takes them.
 */
#include "app/shell/StudioViews.h"

#include "app/editor/qt/CanvasEditorWidget.h"
#include "app/editor/qt/TransformInspector.h"
#include "app/filters/AudioFiltersSheet.h"
#include "app/filters/FiltersSheet.h"
#include "app/filters/LevelMeterSlot.h"

#include "app/companion/ZadudaIcon.h"
#include "app/companion/ZadudaPickerSheet.h"
#include "app/companion/ZadudaPromoCard.h"
#include "app/companion/ZadudaStatusText.h"
#include "app/documents/CollectionsSheet.h"
#include "app/live/DestinationEditor.h"
#include "app/live/DestinationList.h"
#include "app/live/GoLiveButton.h"
#include "app/live/NoticeLine.h"
#include "app/live/RecordToggle.h"
#include "app/live/SummarySheet.h"
#include "app/mixer/AudioMeter.h"
#include "app/mixer/AudioPropertiesSheet.h"
#include "app/mixer/ChannelRow.h"
#include "app/mixer/MasterRow.h"
#include "app/model/AppModel.h"
#include "app/pickers/SidebarPickers.h"
#include "app/projectors/ProjectorController.h"
#include "app/projectors/ProjectorMenuItems.h"
#include "app/props/SourcePropertiesSheet.h"
#include "app/qt/QtAppModel.h"
#include "app/shell/MenuShortcuts.h"
#include "app/sidebar/SidebarView.h"
#include "app/studio/StudioPane.h"
#include "app/studio/TransitionBar.h"
#include "app/window/MainView.h"
#include "app/window/ViewSlots.h"

#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>

#include <utility>

namespace divezuz::shell {

using window::MainView;
using window::SlotArgs;
using window::SlotContext;
using window::ViewSlot;

namespace {

// Covers the path to a broadcast: choosing and editing a destination, notices, recording, the
// go-live button with its checklist, and the summary afterwards. The state that opens the editor
// and the checklist lives in MainView, while the summary lives in the model.
void registerGoingLive(window::ViewSlots& viewSlots) {
    viewSlots.provide(ViewSlot::destinationList,
                      [](const SlotContext& context, const SlotArgs& args, QWidget* parent) -> QWidget* {
                          // The row callback runs long after this factory has returned, so it
                          // captures the view itself and not the context parameter. The view must
                          // outlive the list. Setting the editing destination is what makes the
                          // destinationEditor sheet below report a key.
                          MainView& view = context.view;
                          return new live::DestinationList(
                              context.model, args.compact,
                              [&view](const Destination& d) { view.setEditingDestination(d); }, parent);
                      });
    viewSlots.provide(ViewSlot::noticeLine, [](const SlotContext& context, const SlotArgs&, QWidget* parent) {
        return new live::NoticeLine(context.model, parent);
    });
    viewSlots.provide(ViewSlot::recordToggle,
                      [](const SlotContext& context, const SlotArgs&, QWidget* parent) {
                          return new live::RecordToggle(context.model, parent);
                      });
    viewSlots.provide(ViewSlot::goLiveButton,
                      [](const SlotContext& context, const SlotArgs& args, QWidget* parent) -> QWidget* {
                          // Taken out of the context because the click handler and the connections
                          // below keep using the view after the factory returns.
                          MainView& view = context.view;
                          auto* button = new live::GoLiveButton(
                              context.model, args.wide, [&view] { view.goLiveRoad(); }, parent);
                          // The checklist hangs from the button while the main view asks for it.
                          QObject::connect(&view, &MainView::showChecklistChanged, button,
                                           [button](bool show) {
                                               // The button is the receiver of this connection, so
                                               // Qt drops the connection when the button is
                                               // destroyed and the captured pointer is not used
                                               // afterwards.
                                               show ? button->showChecklist() : button->hideChecklist();
                                           });
                          // The way back: when the checklist closes by itself, the view's flag
                          // must drop too. Otherwise the view would still hold true with nothing
                          // on screen, and a later request to show the checklist might look like
                          // no change.
                          QObject::connect(button, &live::GoLiveButton::checklistClosed, &view,
                                           [&view] { view.setShowChecklist(false); });
                          return button;
                      });

    // The id serves as the key, so picking another destination gives another key while a change to
    // the same destination's name or settings does not. An empty optional means that no editor is
    // wanted.
    viewSlots.presentSheet({
        "destinationEditor",
        [](const SlotContext& context) -> std::optional<std::string> {
            const auto& editing = context.view.editingDestination();
            return editing ? std::optional(editing->id.uuidString()) : std::nullopt;
        },
        [](const SlotContext& context, const std::string&, QWidget* parent) -> QDialog* {
            // Reads the destination from the view again and ignores the key. The dereference needs
            // the view to hold a destination still, so the maker may run only while the key
            // function returns a value.
            return new live::DestinationEditor(context.model, *context.view.editingDestination(), parent);
        },
        [](const SlotContext& context) { context.view.setEditingDestination(std::nullopt); },
        TelemetryScreen::destinationEditor,
    });
    // Follows the model's summary in the same way: the summary's id is the key, and closing the
    // sheet clears the summary so that the key function returns nothing.
    viewSlots.presentSheet({
        "sessionSummary",
        [](const SlotContext& context) -> std::optional<std::string> {
            const auto& summary = context.model.model().summary();
            return summary ? std::optional(summary->id.uuidString()) : std::nullopt;
        },
        [](const SlotContext& context, const std::string&, QWidget* parent) -> QDialog* {
            // Like the destination editor, this needs the summary to be present when the maker
            // runs.
            return new live::SummarySheet(*context.model.model().summary(), parent);
        },
        [](const SlotContext& context) { context.model.model().clearSummary(); },
        TelemetryScreen::sessionSummary,
    });
}

/// What the editor and the inspector reach beyond the model: the properties and filters sheets and
/// source projectors.
editor::EditorHooks editorHooks(const SlotContext& context) {
    // The hooks outlive the context they are built from. The model is held by reference and so
    // must outlive them; the hub is a shared pointer copied into the lambdas, which keeps it alive
    // as long as a hook or a menu entry holds it.
    qt::QtAppModel& model = context.model;
    std::shared_ptr<preview::PreviewHub> hub = context.hub;
    editor::EditorHooks hooks;
    // Opens nothing directly. It sets the property that the sourceProperties sheet uses as its
    // key; openFilters does the same for the videoFilters sheet.
    hooks.openProperties = [&model](const Uuid& source) { model.model().setPropertiesSourceID(source); };
    hooks.openFilters = [&model](const Uuid& source) { model.model().setFiltersSourceID(source); };
    // The list is put together on each call, so it reflects the displays connected at that moment.
    // With two displays it has four entries: Windowed, a divider, and one for each display.
    hooks.projectorItems = [&model, hub](const Uuid& source, CanvasID canvas) {
        const auto kind = projectors::ProjectorKind::source(source, canvas);
        std::vector<editor::CanvasMenuEntry> entries;
        editor::CanvasMenuEntry windowed;
        windowed.title = "Windowed";
        // No screen is passed here, unlike the display entries below. The kind is captured by
        // value because the entry runs after this function has returned.
        windowed.run = [&model, hub, kind] {
            projectors::ProjectorController::shared().openProjector(kind, model, hub);
        };
        entries.push_back(std::move(windowed));
        entries.push_back(editor::CanvasMenuEntry::divider());
        // Display numbers in the titles start at 1 and follow the order in which Qt lists the
        // screens.
        int number = 1;
        for (QScreen* screen : QGuiApplication::screens()) {
            editor::CanvasMenuEntry item;
            item.title = projectors::fullscreenItemTitle(number++, screen).toStdString();
            // A display that goes away before the item is chosen opens nothing.
            item.run = [&model, hub, kind, screen = QPointer(screen)] {
                if (screen) projectors::ProjectorController::shared().openProjector(kind, model, hub, screen);
            };
            entries.push_back(std::move(item));
        }
        return entries;
    };
    return hooks;
}

/// A sheet shown while a model property names a source: `read` the property, `make` the sheet,
/// `clear` the property when the sheet closes.
template <class Read, class Make, class Clear>
window::SheetSpec sourceSheet(std::string name, Read read, Make make, Clear clear, TelemetryScreen screen) {
    // The source id travels as text: the key function writes it with uuidString and the maker
    // parses it back. The sheet is therefore built for the source its key names, even if the
    // property has changed in between. A key that does not parse gives a null dialog.
    return {
        std::move(name),
        [read](const SlotContext& context) -> std::optional<std::string> {
            const std::optional<Uuid>& source = read(context.model.model());
            return source ? std::optional(source->uuidString()) : std::nullopt;
        },
        [make](const SlotContext& context, const std::string& key, QWidget* parent) -> QDialog* {
            std::optional<Uuid> source = Uuid::parse(key);
            return source ? make(context, *source, parent) : nullptr;
        },
        [clear](const SlotContext& context) { clear(context.model.model()); },
        screen,
    };
}

// Both sheets follow a source id in the model, but separate ones, so video and audio filters open
// and close independently of each other.
void registerFilters(window::ViewSlots& viewSlots) {
    // The audio filters sheet heads its list with the same meter the mixer strips show.
    filters::setLevelMeterFactory([](qt::QtAppModel& model, const Uuid& source) -> QWidget* {
        // Registered here so that the factory is in place before an audio filters sheet is made
        // and asks filters::levelMeter for its meter. It also keeps the filters code from having
        // to name a mixer class.
        return new mixer::AudioMeter(model, source, false);
    });
    viewSlots.presentSheet(sourceSheet(
        "videoFilters", [](const AppModel& m) -> const std::optional<Uuid>& { return m.filtersSourceID(); },
        [](const SlotContext& context, const Uuid& source, QWidget* parent) {
            return new filters::FiltersSheet(context.model, context.hub, source, context.forcePreview,
                                             parent);
        },
        [](AppModel& m) { m.setFiltersSourceID(std::nullopt); }, TelemetryScreen::filters));
    viewSlots.presentSheet(sourceSheet(
        "audioFilters",
        [](const AppModel& m) -> const std::optional<Uuid>& { return m.audioFiltersSourceID(); },
        [](const SlotContext& context, const Uuid& source, QWidget* parent) {
            return new filters::AudioFiltersSheet(context.model, source,
                                                  filters::levelMeter(context.model, source), parent);
        },
        [](AppModel& m) { m.setAudioFiltersSourceID(std::nullopt); }, TelemetryScreen::audioFilters));
}

void registerEditing(window::ViewSlots& viewSlots) {
    // A new editor per canvas: the stage makes one again whenever the edited canvas changes.
    viewSlots.provide(
        ViewSlot::canvasEditor, [](const SlotContext& context, const SlotArgs& args, QWidget* parent) {
            // Each editor gets its own set of hooks, and its canvas is fixed by the slot's
            // arguments when it is built.
            return new editor::CanvasEditorWidget(context.model, args.canvas, editorHooks(context), parent);
        });
    viewSlots.provide(ViewSlot::transformInspector,
                      [](const SlotContext& context, const SlotArgs&, QWidget* parent) {
                          return new editor::TransformInspector(context.model, editorHooks(context), parent);
                      });
    // Opened by the openProperties hook, which sets the id read here. The maker uses the key and
    // not the property, and returns null when the key does not parse.
    viewSlots.presentSheet({
        "sourceProperties",
        [](const SlotContext& context) -> std::optional<std::string> {
            const auto& source = context.model.model().propertiesSourceID();
            return source ? std::optional(source->uuidString()) : std::nullopt;
        },
        [](const SlotContext& context, const std::string& key, QWidget* parent) -> QDialog* {
            std::optional<Uuid> source = Uuid::parse(key);
            return source ? new props::SourcePropertiesSheet(context.model, *source, parent) : nullptr;
        },
        [](const SlotContext& context) { context.model.model().setPropertiesSourceID(std::nullopt); },
        TelemetryScreen::sourceProperties,
    });
}

/// What the sidebar takes from the other parts of the studio. Projector submenus, the phone's status
/// line and the picker sheets join here as their parts register them; until then they stay empty.
sidebar::SidebarHooks sidebarHooks(const SlotContext& context) {
    qt::QtAppModel& model = context.model;
    std::shared_ptr<preview::PreviewHub> hub = context.hub;
    sidebar::SidebarHooks hooks;
    hooks.permissions = sidebar::PermissionProvider::system();
    hooks.projectorItems = [&model, hub](QMenu& submenu, const sidebar::ProjectorRequest& request) {
        // A request is either for a scene or, in all other cases, treated as a source. The id and
        // the canvas are passed on unchanged in both.
        const auto kind = request.kind == sidebar::ProjectorRequest::Kind::scene
                              ? projectors::ProjectorKind::scene(request.id, request.canvas)
                              : projectors::ProjectorKind::source(request.id, request.canvas);
        projectors::addProjectorItems(&submenu, model, hub, kind);
    };
    pickers::PickerViews pickerViews;
    pickerViews.promoCard = [&model](QWidget* parent, std::function<void()> findPhone) -> QWidget* {
        return new companion::ZadudaPromoCard(model, std::move(findPhone), false, parent);
    };
    pickerViews.phoneIcon = [](QWidget* parent, int size) -> QWidget* {
        return new companion::ZadudaIcon(size, parent);
    };
    // Installs into the hooks by reference and takes over the picker views. The phone status and
    // phone picker hooks are assigned after this call, so they replace anything it may have put in
    // those two fields.
    pickers::installPickers(hooks, std::move(pickerViews));
    // The status is worked out on each call from the model's current state. A value is returned
    // for every source, so the optional is never empty here.
    hooks.phoneStatus = [&model](const Uuid& source) -> std::optional<sidebar::PhoneStatus> {
        companion::ZadudaStatus status = companion::zadudaStatus(model.model(), source);
        return sidebar::PhoneStatus{std::move(status.text), status.warn};
    };
    hooks.zadudaPicker = [&model](sidebar::SidebarView& view, QWidget* parent) -> QDialog* {
        // A staged run shows sample phones and searches nothing.
        std::optional<std::vector<companion::Device>> demo;
        // Three cases must stay apart: no list at all for a normal run, a list of two sample
        // phones, and a list that is present but empty. Collapsing the last into no list would
        // turn the staged empty state into a normal run.
        if (view.phoneDemo() == sidebar::SidebarView::PhoneDemo::twoPhones)
            demo = std::vector<companion::Device>{{"Anna’s iPhone"}, {"Studio iPhone"}};
        else if (view.phoneDemo() == sidebar::SidebarView::PhoneDemo::empty)
            demo = std::vector<companion::Device>{};
        return new companion::ZadudaPickerSheet(model, {}, std::move(demo), parent);
    };
    return hooks;
}

void registerSidebar(window::ViewSlots& viewSlots) {
    using Part = sidebar::SidebarView::Part;
    // One widget class fills three slots: the whole sidebar, or just its scenes or sources part.
    for (auto [slot, part] :
         {std::pair{ViewSlot::sidebar, Part::all}, std::pair{ViewSlot::sidebarScenes, Part::scenes},
          std::pair{ViewSlot::sidebarSources, Part::sources}}) {
        // The part is captured by value because the loop is over by the time the factory runs.
        viewSlots.provide(slot, [part](const SlotContext& context, const SlotArgs&, QWidget* parent) {
            return new sidebar::SidebarView(context.model, sidebarHooks(context), part, parent);
        });
    }
}

/// The collections and profiles sheets, one per library, shown while the model asks for one.
void registerDocuments(window::ViewSlots& viewSlots) {
    // The mode's text gives the sheet its name and also serves as its key, so the two
    // registrations differ by mode and telemetry screen alone.
    for (auto [mode, screen] : {std::pair{DocumentMode::collections, TelemetryScreen::collections},
                                std::pair{DocumentMode::profiles, TelemetryScreen::profiles}}) {
        viewSlots.presentSheet({
            std::string(toString(mode)) + "Sheet",
            [mode](const SlotContext& context) -> std::optional<std::string> {
                const auto& asked = context.model.model().documentSheet();
                // An empty optional equals neither mode, so no sheet is wanted then. As the model
                // holds one mode at a time, at most one of the two sheets has a key.
                return asked == mode ? std::optional(std::string(toString(mode))) : std::nullopt;
            },
            [mode](const SlotContext& context, const std::string&, QWidget* parent) -> QDialog* {
                return new documents::CollectionsSheet(context.model, mode, parent);
            },
            [](const SlotContext& context) { context.model.model().setDocumentSheet(std::nullopt); },
            screen,
        });
    }
}

void registerStudioMode(window::ViewSlots& viewSlots) {
    viewSlots.provide(ViewSlot::studioPane,
                      [](const SlotContext& context, const SlotArgs& args, QWidget* parent) {
                          // Translates the window's role into the studio pane's own type. Any role
                          // other than preview becomes program, so a new role would need its own
                          // case here.
                          auto role = args.role == window::StudioRole::preview ? studio::PaneRole::preview
                                                                               : studio::PaneRole::program;
                          return new studio::StudioPane(context.model, context.hub, role, args.canvas,
                                                        context.forcePreview, parent);
                      });
    viewSlots.provide(ViewSlot::transitionBar, [](const SlotContext& context, const SlotArgs&,
                                                  QWidget* parent) {
        // The help texts name the keys the menus bind.
        studio::BarKeys keys;
        // The key texts are read once, when the bar is built; a shortcut text that changed later
        // would not reach a bar that already exists.
        keys.take = shortcutText(MenuCommand::transitionToProgram).toStdString();
        for (std::size_t i = 0; i < keys.quick.size(); ++i) {
            // Steps through the enum by number: index 0 is quickTransition1, index 1 the value
            // after it, and so on. The quick transition commands must stay consecutive and in
            // order in MenuCommand, with at least as many as keys.quick has places.
            auto command = static_cast<MenuCommand>(static_cast<int>(MenuCommand::quickTransition1) + int(i));
            keys.quick[i] = shortcutText(command).toStdString();
        }
        return new studio::TransitionBar(context.model, std::move(keys), parent);
    });
}

void registerMixer(window::ViewSlots& viewSlots) {
    viewSlots.provide(ViewSlot::masterRow, [](const SlotContext& context, const SlotArgs&, QWidget* parent) {
        return new mixer::MasterRow(context.model, parent);
    });
    viewSlots.provide(ViewSlot::channelRow,
                      [](const SlotContext& context, const SlotArgs& args, QWidget* parent) -> QWidget* {
                          // A channel row needs a source to show, so a request without one gets no
                          // widget.
                          if (!args.source) return nullptr;
                          return new mixer::ChannelRow(context.model, *args.source, args.active, parent);
                      });
    // Driven by a yes-or-no flag in the model, not by an id. The key names nothing; its presence
    // alone says that the sheet is wanted.
    viewSlots.presentSheet({
        "audioProperties",
        [](const SlotContext& context) -> std::optional<std::string> {
            return context.model.model().audioPropertiesShown() ? std::optional<std::string>("")
                                                                : std::nullopt;
        },
        [](const SlotContext& context, const std::string&, QWidget* parent) -> QDialog* {
            return new mixer::AudioPropertiesSheet(context.model, parent);
        },
        [](const SlotContext& context) { context.model.model().setAudioPropertiesShown(false); },
        TelemetryScreen::audioProperties,
    });
}

} // namespace

// The entry point that fills the given slots. Registering mostly stores functions, and the widgets
// are built later when those run; the one effect outside viewSlots is the level meter factory set
// by registerFilters. No view slot is provided twice across these calls.
void registerStudioViews(window::ViewSlots& viewSlots) {
    registerGoingLive(viewSlots);
    registerEditing(viewSlots);
    registerFilters(viewSlots);
    registerSidebar(viewSlots);
    registerStudioMode(viewSlots);
    registerDocuments(viewSlots);
    registerMixer(viewSlots);
}

} // namespace divezuz::shell
