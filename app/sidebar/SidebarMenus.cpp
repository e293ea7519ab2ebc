#include "app/sidebar/SidebarMenus.h"

#include "app/kit/Icons.h"
#include "app/kit/Mnemonics.h"
#include "app/kit/Theme.h"
#include "app/live/QtText.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/sidebar/AddSourceRules.h"
#include "app/sidebar/SceneListRules.h"
#include "app/sidebar/SidebarView.h"
#include "app/sidebar/SourceRowRules.h"

#include <QLabel>
#include <QMenu>
#include <QWidgetAction>

namespace divezuz::sidebar {

using kit::Theme;
using kit::ThemeColor;
using kit::ThemeFont;

namespace {

/// A line of plain text inside a menu: a section title or a note, never a button.
void addMenuText(QMenu& menu, const QString& text, ThemeFont font, ThemeColor color, const QString& name) {
    auto* label = new QLabel(text, &menu);
    label->setObjectName(name);
    label->setFont(Theme::font(font));
    label->setContentsMargins(12, 4, 12, 2);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::color(color));
    label->setPalette(palette);
    label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(Theme::color(color).name()));
    auto* action = new QWidgetAction(&menu);
    action->setDefaultWidget(label);
    action->setText(text);
    action->setEnabled(false);
    menu.addAction(action);
}

QIcon symbolIcon(std::string_view symbol) {
    QIcon icon;
    for (qreal ratio : {1.0, 2.0}) {
        icon.addPixmap(kit::Icons::pixmap(live::qs(symbol), Theme::color(ThemeColor::secondary), 16, ratio));
    }
    return icon;
}

} // namespace

QMenu* SidebarMenus::scene(SidebarView& view, const Uuid& scene, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("sceneMenu"));
    // Picked by letters once open, as the menu bar's items are.
    kit::keepMnemonics(*menu);
    AppModel& m = view.model().model();
    for (const SceneMenuItem& item :
         sceneMenu(m.settings().studioMode, m.collection().visibleScenes().size())) {
        switch (item.entry) {
        case SceneMenuEntry::divider:
            menu->addSeparator();
            continue;
        case SceneMenuEntry::projector: {
            QMenu* sub = menu->addMenu(live::qs(item.title));
            if (view.hooks().projectorItems) {
                view.hooks().projectorItems(*sub,
                                            {ProjectorRequest::Kind::scene, scene, m.settings().orientation});
            }
            continue;
        }
        default:
            break;
        }
        QAction* action = menu->addAction(live::qs(item.title));
        action->setEnabled(item.enabled);
        SceneMenuEntry entry = item.entry;
        QObject::connect(action, &QAction::triggered, &view, [&view, entry, scene] {
            AppModel& model = view.model().model();
            switch (entry) {
            case SceneMenuEntry::showInPreview:
                model.selectScene(scene, true);
                break;
            case SceneMenuEntry::sendToProgram:
                model.switchProgramScene(scene, model.collection().transitions.current);
                break;
            case SceneMenuEntry::rename:
                view.startRenamingScene(scene);
                break;
            case SceneMenuEntry::duplicate:
                model.duplicateScene(scene);
                break;
            case SceneMenuEntry::remove:
                model.deleteScene(scene);
                break;
            default:
                break;
            }
        });
    }
    return menu;
}

QMenu* SidebarMenus::layer(SidebarView& view, const Uuid& item, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("layerMenu"));
    kit::keepMnemonics(*menu);
    AppModel& m = view.model().model();
    std::optional<SceneItem> layer = m.item(item);
    if (!layer) return menu;
    const SourceDescriptor* source = m.collection().source(layer->sourceID);
    LayerMenuFacts facts;
    facts.sourceExists = source != nullptr;
    facts.kind = source ? source->kind : SourceKind::testPattern;
    facts.locked = layer->locked;
    facts.isGroup = m.isGroup(item);
    facts.canGroupSelection = m.canGroupSelection();
    facts.inSelection = m.selection().contains(item);
    Uuid sourceID = layer->sourceID;
    for (const LayerMenuItem& entry : layerMenu(facts)) {
        if (entry.entry == LayerMenuEntry::divider) {
            menu->addSeparator();
            continue;
        }
        if (entry.entry == LayerMenuEntry::projector) {
            QMenu* sub = menu->addMenu(live::qs(entry.title));
            if (view.hooks().projectorItems) {
                view.hooks().projectorItems(
                    *sub, {ProjectorRequest::Kind::source, sourceID, m.settings().orientation});
            }
            continue;
        }
        QAction* action = menu->addAction(live::qs(entry.title));
        LayerMenuEntry what = entry.entry;
        QObject::connect(action, &QAction::triggered, &view, [&view, what, item, sourceID] {
            AppModel& model = view.model().model();
            switch (what) {
            case LayerMenuEntry::properties:
                view.selectOnly(item);
                model.setPropertiesSourceID(sourceID);
                break;
            case LayerMenuEntry::filters:
                view.selectOnly(item);
                model.setFiltersSourceID(sourceID);
                break;
            case LayerMenuEntry::rename:
                view.startRenamingSource(item);
                break;
            case LayerMenuEntry::bringForward:
                model.moveItem(item, 1);
                break;
            case LayerMenuEntry::sendBackward:
                model.moveItem(item, -1);
                break;
            case LayerMenuEntry::bringToFront:
                model.moveItemToEdge(item, true);
                break;
            case LayerMenuEntry::sendToBack:
                model.moveItemToEdge(item, false);
                break;
            case LayerMenuEntry::group:
                model.groupSelection();
                break;
            case LayerMenuEntry::ungroup:
                model.ungroup(item);
                break;
            case LayerMenuEntry::lock:
                model.toggleLock(item);
                break;
            case LayerMenuEntry::duplicate:
                view.selectOnly(item);
                model.duplicateSelection();
                break;
            case LayerMenuEntry::chooseAgain:
                if (view.hooks().chooseAgain) view.hooks().chooseAgain(view, sourceID);
                break;
            case LayerMenuEntry::remove:
                model.removeItems({item});
                break;
            default:
                break;
            }
        });
    }
    return menu;
}

QMenu* SidebarMenus::addSource(SidebarView& view, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("addSourceMenu"));
    // Room for the symbols in front of the titles.
    menu->setStyleSheet(QStringLiteral("QMenu::item { padding-left: 34px; } QMenu::icon { left: 10px; }"));
    AppModel& m = view.model().model();
    bool first = true;
    for (const AddSourceSection& section : addSourceMenu()) {
        if (!first) menu->addSeparator();
        first = false;
        addMenuText(*menu, live::qs(section.title), ThemeFont::captionStrong, ThemeColor::tertiary,
                    QStringLiteral("sectionTitle"));
        for (const AddSourceItem& item : section.items) {
            if (item.action == AddSourceAction::scene) {
                QMenu* sub = menu->addMenu(symbolIcon(item.symbol), live::qs(item.title));
                sub->setObjectName(QStringLiteral("nestMenu"));
                std::vector<StudioScene> candidates = nestCandidates(m.collection(), m.editingScene());
                if (candidates.empty()) {
                    addMenuText(*sub, live::qs(noNestableScene), ThemeFont::body, ThemeColor::secondary,
                                QStringLiteral("noNestableScene"));
                }
                for (const StudioScene& scene : candidates) {
                    Uuid id = scene.id;
                    QObject::connect(sub->addAction(kit::literalMenuText(live::qs(scene.name))),
                                     &QAction::triggered, &view,
                                     [&view, id] { view.model().model().addSceneSource(id); });
                }
                continue;
            }
            QAction* action = menu->addAction(symbolIcon(item.symbol), live::qs(item.title));
            AddSourceAction what = item.action;
            if (what == AddSourceAction::groupSelection) action->setEnabled(m.canGroupSelection());
            // Queued: file panels and sheets open once the menu has gone.
            QObject::connect(
                action, &QAction::triggered, &view, [&view, what] { view.run(what); }, Qt::QueuedConnection);
        }
    }
    // A letter for every entry, as the menu bar's and the lists' menus have.
    kit::keepMnemonics(*menu);
    return menu;
}

} // namespace divezuz::sidebar
