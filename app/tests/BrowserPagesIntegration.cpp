// The studio shows web pages: its capture factory has page views on, so a browser source in the
// program scene renders through WebKitGTK on the studio's own main thread and reaches the stage.
#include "AppTestSupport.h"

#include "VavirAzozuzOda/engine/MediaEngine.h"
#include "VavirAzozuzOda/sources/BrowserSource.h"
#include "app/model/AppModel.h"
#include "app/shell/Studio.h"
#include "app/shell/StudioWindows.h"
#include "app/sidebar/LayerTreeModel.h"
#include "app/sidebar/SidebarView.h"
#include "app/window/MainView.h"
#include "app/window/MainWindow.h"
#include "app/window/PreviewView.h"
#include "tests/support/TempDir.h"

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QToolTip>
#include <QTreeView>

using namespace divezuz;
using namespace divezuz::shell;

class BrowserPagesIntegration : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Pages here are small; the one that allocates without end is ended by its engine at this.
        qputenv("DIVEZUZ_PAGE_MEMORY_MB", "400");
    }

    void aPageReachesTheStage() {
        testing::TempDir root;
        testing::writeFile(root / "page.html", R"html(<!doctype html><html><body>
<div style="position: fixed; left: 0; top: 0; right: 0; bottom: 0; background: rgb(230, 40, 140)"></div>
<p style="position: fixed; left: 40%; top: 40%; font: 96px sans-serif; color: white">Divezuz</p>
</body></html>)html");
        Studio::Options options;
        options.launch.fresh = true;
        options.launch.freshRoot = root.path();
        options.renderer = ImageContext::Renderer::cpu;
        auto studio = std::make_unique<Studio>(std::move(options));
        studio->previewHub().setAppActive(true);
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));

        SceneCollection collection = studio->model().collection();
        SourceDescriptor page(Uuid::random(), "Overlay", SourceKind::browser);
        page.browser = BrowserSettings("file://" + (root / "page.html").string(), 1920, 1080, 30);
        collection.sources.push_back(page);
        const StudioScene* active = collection.activeScene();
        QVERIFY(active);
        for (auto& scene : collection.scenes)
            if (scene.id == active->id)
                scene.items = {SceneItem(Uuid::random(), page.id, ItemLayout::full(), ItemLayout::full())};
        studio->model().setCollection(collection);

        auto source = std::dynamic_pointer_cast<BrowserSource>(studio->model().engine().videoSource(page.id));
        QVERIFY2(source, "the studio's factory makes web pages");
        QTRY_VERIFY_WITH_TIMEOUT(source->image({}).has_value(), 60000);
        QVERIFY(!source->store()->stats().lastError);

        window::PreviewView* stage = studio->mainView().stage();
        const auto painted = stage->paintedFrames();
        QTRY_VERIFY_WITH_TIMEOUT(stage->paintedFrames() > painted + 5, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QColor c = stage->grab().toImage().pixelColor(stage->width() / 8, stage->height() / 8);
                return std::abs(c.red() - 230) < 12 && std::abs(c.green() - 40) < 12 &&
                       std::abs(c.blue() - 140) < 12;
            }(),
            10000);
        apptest::saveScreenshot(studio->mainWindow(), QStringLiteral("browser-page-on-stage"));
    }

    // A page that keeps what it allocates is ended by its engine, again after each reload until it
    // keeps going past the limit; its row and the Stats window then say so, and so does an image too
    // large to show.
    void aPageEndedForItsMemoryIsSaidInItsRowAndStats() {
        testing::TempDir root;
        testing::writeFile(root / "hog.html", R"html(<!doctype html><html><body style="background: green">
<script>var keep = [], n = 0;
function step() { keep.push(new Array(1000000).fill(n++)); setTimeout(step, 20); }
setTimeout(step, 200);</script></body></html>)html");
        testing::writeFile(root / "poster.png",
                           std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x75\x30\0\0\x75\x30\x08\x06"
                                       "\0\0\0\x66\x27\xf8\xba",
                                       33));
        Studio::Options options;
        options.launch.fresh = true;
        options.launch.freshRoot = root.path();
        options.renderer = ImageContext::Renderer::cpu;
        auto studio = std::make_unique<Studio>(std::move(options));
        studio->show();
        QVERIFY(QTest::qWaitForWindowExposed(&studio->mainWindow()));

        SceneCollection collection = studio->model().collection();
        SourceDescriptor page(Uuid::random(), "Chat widget", SourceKind::browser);
        page.browser = BrowserSettings("file://" + (root / "hog.html").string(), 640, 360, 30);
        SourceDescriptor poster(Uuid::random(), "Poster", SourceKind::image, std::nullopt,
                                (root / "poster.png").string());
        collection.sources.push_back(page);
        collection.sources.push_back(poster);
        const StudioScene* active = collection.activeScene();
        QVERIFY(active);
        for (auto& scene : collection.scenes)
            if (scene.id == active->id)
                scene.items = {SceneItem(Uuid::random(), poster.id, ItemLayout::full(), ItemLayout::full()),
                               SceneItem(Uuid::random(), page.id, ItemLayout::full(), ItemLayout::full())};
        studio->model().setCollection(collection);
        studio->model().selectScene(active->id);

        auto source = std::dynamic_pointer_cast<BrowserSource>(studio->model().engine().videoSource(page.id));
        QVERIFY(source);
        // Six ends within a minute stop the reloads; the sentence stays.
        QTRY_VERIFY_WITH_TIMEOUT(source->store()->stats().memoryLimitEnds >= 6, 240000);
        const QString sentence = QStringLiteral("The page hog.html used more than 400 MB and was stopped; "
                                                "reload it from its properties.");
        QCOMPARE(QString::fromStdString(source->store()->stats().lastError.value_or("")), sentence);

        auto* panel = studio->mainView().findChild<sidebar::SidebarView*>();
        QVERIFY(panel);
        auto rowStatus = [&](const std::string& name) {
            for (const QModelIndex& index : panel->layerRows()->allIndexes())
                if (const sidebar::SourceRowLook* look = panel->layerRows()->look(index);
                    look && look->name == name)
                    return QString::fromStdString(look->status.value_or(""));
            return QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(rowStatus("Chat widget"), sentence, 5000);
        QCOMPARE(rowStatus("Poster"), QStringLiteral("“poster.png” is 30000 × 30000 pixels; pictures up to "
                                                     "16384 × 16384 can be shown."));
        apptest::saveScreenshot(*panel, QStringLiteral("page-over-memory-row"));

        // The row has room for the start of the sentence only; pointing at it shows all of it, and a screen
        // reader reads all of it with the layer's name.
        QTreeView* rows = panel->sourcesView();
        QModelIndex chat;
        for (const QModelIndex& index : panel->layerRows()->allIndexes())
            if (const sidebar::SourceRowLook* look = panel->layerRows()->look(index);
                look && look->name == "Chat widget")
                chat = index;
        QVERIFY(chat.isValid());
        const QRect row = rows->visualRect(chat);
        const QPoint onText(row.left() + row.width() / 3, row.center().y());
        QTest::mouseMove(rows->viewport(), onText);
        QHelpEvent tip(QEvent::ToolTip, onText, rows->viewport()->mapToGlobal(onText));
        QApplication::sendEvent(rows->viewport(), &tip);
        QTRY_COMPARE(QToolTip::text(), sentence);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(rows);
        QVERIFY(list);
        QStringList read;
        for (int i = 0; i < list->childCount(); ++i)
            if (QAccessibleInterface* cell = list->child(i)) read << cell->text(QAccessible::Name);
        QVERIFY2(read.contains(QStringLiteral("Chat widget, ") + sentence), qPrintable(read.join('\n')));
        QTRY_VERIFY(QToolTip::isVisible());
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QStringLiteral("qtooltip_label")) {
                QVERIFY(QTest::qWaitForWindowExposed(top));
                QVERIFY(apptest::settled());
            }
        apptest::saveScreen(
            QStringLiteral("page-over-memory-row-tip"),
            QRect(rows->viewport()->mapToGlobal(row.topLeft()) - QPoint(0, 40), QSize(1000, 160)));
        QToolTip::hideText();

        QWidget* window = studio->windows().open(QStringLiteral("stats"));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QStringList lines;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                lines.clear();
                for (auto* label : window->findChildren<QLabel*>(QStringLiteral("sourceProblem")))
                    lines << label->text();
                return lines.size() == 2;
            }(),
            5000);
        QVERIFY2(lines.contains(QStringLiteral("Chat widget: ") + sentence), qPrintable(lines.join('\n')));
        // At the window's first size every line of every section has its room, each sentence of the
        // Sources section whole on its lines; what does not fit scrolls. Names the first label short of
        // the height its text needs.
        auto cutShort = [&] {
            for (auto* label : window->findChildren<QLabel*>()) {
                if (!label->isVisibleTo(window)) continue;
                const int needed = label->wordWrap() ? label->heightForWidth(label->width())
                                                     : label->minimumSizeHint().height();
                if (label->height() < needed)
                    return QStringLiteral("“%1” has %2 of the %3 pixels it needs")
                        .arg(label->text())
                        .arg(label->height())
                        .arg(needed);
            }
            return QString();
        };
        QString cut;
        QTRY_VERIFY2_WITH_TIMEOUT((cut = cutShort()).isEmpty(), qPrintable(cut), 5000);
        apptest::saveScreenshot(*window, QStringLiteral("page-over-memory-stats"));
        auto* scroll = window->findChild<QScrollArea*>();
        QVERIFY(scroll);
        QLabel* first = window->findChild<QLabel*>(QStringLiteral("sourceProblem"));
        scroll->ensureWidgetVisible(first);
        QTRY_VERIFY(scroll->viewport()->rect().contains(
            QRect(first->mapTo(scroll->viewport(), QPoint(0, 0)), first->size())));
        apptest::saveScreenshot(*window, QStringLiteral("page-over-memory-stats-sources"));
    }
};

DIVEZUZ_APP_SUITE(BrowserPagesIntegration);
#include "BrowserPagesIntegration.moc"
