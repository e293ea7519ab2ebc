// The sidebar under the direction this process started with, light and dark: scene markers of a live
// program and a preview, a group, rows with status and badges, the Add Source menu, the text sheet
// and a rename. SidebarIntegration runs it once per direction, in children.
#include "AppTestSupport.h"

#include "app/kit/Appearance.h"
#include "app/kit/Theme.h"
#include "app/model/AppModel.h"
#include "app/qt/QtAppModel.h"
#include "app/shell/Studio.h"
#include "app/sidebar/SceneListModel.h"
#include "app/sidebar/SidebarView.h"
#include "app/sidebar/TextSheet.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTreeView>

using namespace divezuz;
using namespace divezuz::shell;
using sidebar::SidebarView;

namespace {

// Grants every capture permission without asking the system, so the pictures do not depend on what
// the machine allows and no permission prompt gets in the way.
class Allowing : public sidebar::PermissionProvider {
public:
    CaptureAuthorization camera() override { return CaptureAuthorization::authorized; }
    CaptureAuthorization microphone() override { return CaptureAuthorization::authorized; }
    bool soundCapture() override { return true; }
};

// Gives names such as sidebar-marquee-dark-menu. SidebarIntegration puts the same names together
// by hand to check that the files exist, so the pattern has to change in both places.
QString shotName(const char* what, bool dark) {
    return QStringLiteral("sidebar-%1-%2-%3")
        .arg(QString::fromLatin1(toString(kit::Theme::direction().id).data()), dark ? "dark" : "light",
             QString::fromLatin1(what));
}

/// A show in progress: four scenes, one live on program and another in preview; layers of every
/// look a row has.
void furnish(AppModel& m) {
    // A fresh collection already holds one scene. It is renamed here, and the three added below
    // make four.
    Uuid first = m.collection().visibleScenes()[0]->id;
    m.renameScene(first, "Starting soon");
    m.addScene("Main");
    m.addScene("Interview");
    m.addScene("Outro");
    // Studio mode has to be on before the scene is selected: then selectScene moves the preview
    // and leaves the program where it was, so two different rows carry a marker.
    m.setStudioMode(true);
    m.selectScene(m.collection().visibleScenes()[1]->id);
    SourceDescriptor camera(Uuid::random(), "Desk camera", SourceKind::camera);
    // A path that no camera should have, so the row shows the status of a source without its
    // device on whatever machine this runs.
    camera.deviceID = "/dev/video-missing";
    m.addSource(camera, ItemLayout::full());
    SourceDescriptor window(Uuid::random(), "Window", SourceKind::window);
    m.addSource(window, ItemLayout::full());
    SourceDescriptor logo(Uuid::random(), "Logo", SourceKind::color);
    logo.colorHex = "#FF8800";
    FilterSpec filter(FilterKind::colorCorrection);
    logo.filters = std::vector<FilterSpec>{filter, filter};
    Uuid logoItem = *m.addSource(logo, ItemLayout::pip(ItemLayout::Corner::topRight, 0.18, 16.0 / 9.0, 0.03));
    m.toggleLock(logoItem);
    SourceDescriptor lower(Uuid::random(), "Lower third", SourceKind::text);
    lower.text = TextStyle("Live now", 64, "#FFFFFF");
    Uuid a = *m.addSource(lower, ItemLayout::full());
    SourceDescriptor sub(Uuid::random(), "Subtitle", SourceKind::color);
    Uuid b = *m.addSource(sub, ItemLayout::full());
    // groupSelection works on the current selection, so both layers are selected first. The new
    // group then becomes the selected item, which is how its id is read below.
    m.setSelection({a, b});
    m.setSelectedItemID(a);
    m.groupSelection();
    Uuid group = *m.selectedItemID();
    SourceDescriptor hidden(Uuid::random(), "Backdrop", SourceKind::color);
    Uuid backdrop = *m.addSource(hidden, ItemLayout::full());
    // Hidden on the landscape canvas only, which is enough for the row to show the hidden look
    // there.
    m.toggleItemVisible(backdrop, CanvasID::landscape);
    m.moveItemToEdge(backdrop, false);
    // Selects the group again after the work on the backdrop; shots() checks for it before taking
    // pictures.
    m.setSelectedItemID(group);
}

} // namespace

class SidebarGallery : public QObject {
    Q_OBJECT
private slots:
    void shots() {
        // Declared before the studio, so it is destroyed after it: the studio keeps its data in
        // this folder.
        testing::TempDir root;
        Studio::Options options;
        options.launch.fresh = true;
        options.launch.freshRoot = root.path();
        options.launch.fakeLive = "";
        options.renderer = ImageContext::Renderer::cpu;
        Studio studio(std::move(options));
        AppModel& m = studio.model();
        furnish(m);

        sidebar::SidebarHooks hooks;
        hooks.permissions = std::make_shared<Allowing>();
        // Declared after the studio, so the window and the view it owns are gone before the model
        // they show.
        QWidget window;
        window.resize(300, 780);
        auto* view = new SidebarView(studio.qtModel(), std::move(hooks), SidebarView::Part::all, &window);
        // The window has no layout, so the view is sized by hand.
        view->setGeometry(window.rect());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTreeView* layers = view->sourcesView();
        // Child rows are painted only under an expanded parent. Expanding a row without children
        // changes nothing, so there is no need to look for the group.
        for (int i = 0; i < layers->model()->rowCount(); ++i)
            layers->expand(layers->model()->index(i, 0));
        // The group's children are listed under it, and a selected child shows as such.
        QVERIFY(m.selectedItemID() && m.isGroup(*m.selectedItemID()));

        // Both passes share one window and one model, so every step closes what it opened and adds
        // nothing to the scene.
        for (bool dark : {false, true}) {
            studio.appearance().apply(dark ? kit::AppearanceSetting::dark : kit::AppearanceSetting::light);
            window.update();
            QTest::qWait(100);
            apptest::saveScreenshot(window, shotName("rows", dark));

            QMenu* menu = view->makeAddSourceMenu(&window);
            // popup returns at once, where exec would block the test until the menu closed.
            menu->popup(window.mapToGlobal(QPoint(20, 200)));
            QTRY_VERIFY(menu->isVisible());
            QTest::qWait(150);
            // The menu is a top-level window of its own and would be missing from a grab of the
            // main one, so the screen area under it is saved.
            apptest::saveScreen(shotName("menu", dark), menu->frameGeometry());
            menu->close();
            // The window is the menu's parent and would keep it until the end of the test, so it
            // is deleted in each pass.
            delete menu;

            view->setTextSheetShown(true);
            sidebar::TextSheet* sheet = nullptr;
            QTRY_VERIFY((sheet = view->textSheet()) != nullptr && sheet->isVisible());
            QTest::qWait(150);
            apptest::saveScreen(shotName("text-sheet", dark), sheet->frameGeometry());
            // Rejecting adds no text layer, so the dark pass shows the same rows as the light one.
            sheet->reject();
            QTRY_VERIFY(!view->textSheetShown());

            view->startRenamingScene(view->sceneRows()->rows()[2].id);
            QLineEdit* field = nullptr;
            // The editor appears only once the list has opened it, so the lookup is repeated until
            // a visible field turns up.
            QTRY_VERIFY((field = view->scenesView()->findChild<QLineEdit*>()) != nullptr &&
                        field->isVisible());
            QTest::qWait(100);
            apptest::saveScreenshot(window, shotName("rename", dark));
            // Escape drops the edit, so the scene keeps its name for the next pass.
            QTest::keyClick(field, Qt::Key_Escape);
            QTRY_VERIFY(!view->renamingScene());
        }
    }
};

DIVEZUZ_APP_SUITE(SidebarGallery);
#include "SidebarGallery.moc"
